// Every program attempt of every Block, as the EC saw it: the bytes one
// program pass sent and how many of the read-back that followed differ from
// them, and the first that does; and the flash step under way (an erase, a
// program pass, a read-back), for a run stopped in the middle of one. Read
// off the port accesses of 66h and 62h.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_ATTEMPTS_H
#define VELMORAK_TOOLS_VELMORAK_SIM_ATTEMPTS_H

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace vsim {

struct Attempt {
    uint32_t differing = 0;         // read-back bytes unlike the ones programmed
    std::optional<uint32_t> first;  // the Block address of the first of them
    uint32_t read = 0;              // bytes read back (65,536 for a whole pass)
};

// The last flash command the EC took and how far it got.
struct FlashStep {
    enum class Kind { none, erase, program, verify };
    Kind kind = Kind::none;
    uint8_t block = 0;
    uint32_t attempt = 0;  // of the Block, from 1; an erase opens the next one
    uint32_t bytes = 0;    // data bytes sent (program) or read back (verify) so far
};

class AttemptObserver : public sim::Observer {
  public:
    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override;
    // Status polls say nothing here: the machine only counts them.
    sim::PollCounts* poll_counts() override { return &polls_; }

    // Per Block, its attempts in order: [{"block", "attempts": [{"differing_bytes",
    // "first_difference", "bytes_read"}]}].
    nlohmann::json to_json() const;

    const FlashStep& step() const { return step_; }
    // The bytes the last program pass of `block` sent so far (all 65,536
    // once it ended); null when no pass of it began.
    const std::vector<uint8_t>* sent(uint8_t block) const;

  private:
    enum class Mode { none, args, program, read };
    Mode mode_ = Mode::none;
    uint8_t command_ = 0;
    int args_left_ = 0;
    std::vector<uint8_t> args_;
    uint8_t block_ = 0;
    uint32_t at_ = 0;
    std::map<uint8_t, std::vector<uint8_t>> programmed_;
    std::map<uint8_t, std::vector<Attempt>> attempts_;
    std::map<uint8_t, uint32_t> programs_;
    FlashStep step_;
    sim::PollCounts polls_;
};

}  // namespace vsim

#endif
