#include "tools/velmorak-sim/attempts.h"

namespace vsim {

namespace {

// The EC's own command bytes and their argument counts, as its firmware
// takes them; written out here so that a wrong byte in the flasher cannot
// pass as right.
constexpr uint16_t kData = 0x62, kCmd = 0x66;
constexpr uint8_t kErase = 0x01, kProgram = 0x02, kRead = 0x03;
constexpr uint32_t kBlockBytes = 65536;

}  // namespace

void AttemptObserver::on_port(uint64_t, bool is_write, uint16_t port, uint8_t value) {
    if (port == kCmd && is_write) {
        if (mode_ == Mode::args) {
            args_.push_back(value);
            if (--args_left_ > 0) return;
            if (command_ == kProgram) {
                block_ = args_[1];
                programmed_[block_].clear();
                programmed_[block_].reserve(kBlockBytes);
                mode_ = Mode::program;
                at_ = 0;
                step_ = {FlashStep::Kind::program, block_, ++programs_[block_], 0};
            } else if (command_ == kRead) {
                block_ = args_[0];
                attempts_[block_].push_back({});
                mode_ = Mode::read;
                at_ = 0;
                step_ = {FlashStep::Kind::verify, block_,
                         static_cast<uint32_t>(attempts_[block_].size()), 0};
            } else {
                // The erase that opens the Block's next attempt; the
                // address's high byte names the Block.
                step_ = {FlashStep::Kind::erase, args_[1], programs_[args_[1]] + 1, 0};
                mode_ = Mode::none;
            }
            return;
        }
        command_ = value;
        args_.clear();
        args_left_ = value == kErase || value == kProgram ? 4 : value == kRead ? 1 : 0;
        mode_ = args_left_ ? Mode::args : Mode::none;
        return;
    }
    if (port != kData || at_ >= kBlockBytes) return;
    if (mode_ == Mode::program && is_write) {
        programmed_[block_].push_back(value);
        ++at_;
        step_.bytes = at_;
    } else if (mode_ == Mode::read && !is_write) {
        Attempt& a = attempts_[block_].back();
        auto p = programmed_.find(block_);
        // Bytes a cut-short pass never sent are compared as FFh.
        if (p != programmed_.end() &&
            (at_ < p->second.size() ? p->second[at_] : uint8_t{0xFF}) != value) {
            if (!a.first) a.first = at_;
            ++a.differing;
        }
        ++at_;
        a.read = at_;
        step_.bytes = at_;
    }
}

const std::vector<uint8_t>* AttemptObserver::sent(uint8_t block) const {
    const auto p = programmed_.find(block);
    return p == programmed_.end() ? nullptr : &p->second;
}

nlohmann::json AttemptObserver::to_json() const {
    nlohmann::json blocks = nlohmann::json::array();
    for (const auto& [block, list] : attempts_) {
        nlohmann::json attempts = nlohmann::json::array();
        for (const Attempt& a : list)
            attempts.push_back({{"differing_bytes", a.differing},
                                {"first_difference", a.first ? nlohmann::json(*a.first) : nullptr},
                                {"bytes_read", a.read}});
        blocks.push_back({{"block", block}, {"attempts", attempts}});
    }
    return blocks;
}

}  // namespace vsim
