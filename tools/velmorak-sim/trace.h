// The port trace: one line per port access,
//   <virtual us> in|out <port> <value>
// with the time in decimal and port and value in upper-case hexadecimal of
// two or more digits, without prefix ("1200345 out 66 81").
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_TRACE_H
#define VELMORAK_TOOLS_VELMORAK_SIM_TRACE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <vector>

#include "sim/machine.h"
#include "tools/velmorak-sim/output_file.h"

namespace vsim {

// Appends one trace line, '\n' included, to `out`.
void append_trace_line(std::string& out, uint64_t us, bool is_write, uint16_t port, uint8_t value);

// Writes the lines into an output file in large pieces.
class TraceObserver : public sim::Observer {
  public:
    explicit TraceObserver(OutputFile& file);
    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override;
    void flush();  // writes what is buffered

    // The longest line: 20 digits of time, " out ", 4 + 1 + 2 hex digits, '\n'.
    static constexpr size_t kMaxLine = 40;

  private:
    static constexpr size_t kChunk = 1 << 16;
    OutputFile& file_;
    std::vector<char> buf_;
    size_t used_ = 0;
};

}  // namespace vsim

#endif
