// The port trace: one line per port access,
//   <virtual us> in|out <port> <value>[ <EC command name>]
// with the time in decimal and port and value in upper-case hexadecimal of
// two or more digits, without prefix ("1200345 out 66 81"). A command byte
// the EC takes at 66h carries its name ("1000026 out 66 93 CMD_GET_VERSION");
// the argument bytes that follow it do not.
//
// With a filter the trace keeps only the devices it names, and a run of
// status reads (64h, 66h) that all give the same byte is one line with its
// count: "1000027 in 66 02 x16000000".
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_TRACE_H
#define VELMORAK_TOOLS_VELMORAK_SIM_TRACE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"
#include "tools/velmorak-sim/output_file.h"

namespace vsim {

// Appends one trace line, '\n' included, to `out`; `name` (may be empty)
// follows the value, `count` above 1 as " xCOUNT".
void append_trace_line(std::string& out, uint64_t us, bool is_write, uint16_t port, uint8_t value,
                       std::string_view name = {}, uint64_t count = 1);

// Which devices a filtered trace keeps.
struct TraceFilter {
    bool ec = false;   // 62h, 66h
    bool kbc = false;  // 60h, 64h
    bool pic = false;  // the interrupt masks, 21h and A1h
};

// "ec,kbc,pic" in any order and subset; throws UsageError naming the option.
TraceFilter parse_trace_filter(std::string_view text, std::string_view option);

// The name of an EC command byte taken at 66h, given the bytes taken there
// before it: empty for an argument byte or a byte the EC has no command for.
class EcCommandNames {
  public:
    std::string_view name(uint8_t byte);

  private:
    int args_left_ = 0;  // argument bytes still due to the last command
};

// Writes the lines into an output file in large pieces.
class TraceObserver : public sim::Observer {
  public:
    explicit TraceObserver(OutputFile& file, std::optional<TraceFilter> filter = std::nullopt);
    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override;
    void flush();  // writes what is buffered, a pending run of status reads included

    // The longest line: 20 digits of time, " out ", 4 + 1 + 2 hex digits,
    // a blank and a name of up to kMaxName, " x" and 20 digits of count, '\n'.
    static constexpr size_t kMaxName = 24;  // CMD_FLASH_PROGRAM has 17
    static constexpr size_t kMaxLine = 20 + 5 + 7 + 1 + kMaxName + 2 + 20 + 1;

  private:
    void put(uint64_t us, bool is_write, uint16_t port, uint8_t value, std::string_view name,
             uint64_t count);
    void end_fold();

    static constexpr size_t kChunk = 1 << 16;
    OutputFile& file_;
    std::optional<TraceFilter> filter_;
    EcCommandNames names_;
    std::vector<char> buf_;
    size_t used_ = 0;
    // The run of equal status reads being folded (count 0: none).
    uint64_t fold_us_ = 0;
    uint16_t fold_port_ = 0;
    uint8_t fold_value_ = 0;
    uint64_t fold_count_ = 0;
};

}  // namespace vsim

#endif
