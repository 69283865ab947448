// The ROM image check over arbitrary images: every field of the information
// screen and the status line against a second reading of the image rules.
//
// Each run ends before the flash run can start (the block buffers are not to
// be had), so an accepted image costs no more than a refused one: about 6 s
// of virtual time and a few hundred port accesses.
//
// Input: a flags byte (bits 0-1 the EC's project, 4 tiled, 5 no image
// buffer, 6 no file, 7 one free file handle), the EC's version and project, the file name's length,
// then the image (tiled up to an edge size when the flags say so).
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/image_model.h"
#include "sim/machine.h"

using velmorak_fuzz::Overlay;

namespace {

constexpr uint8_t kField = 0x1E;  // 14 on 1
constexpr uint8_t kAlarm = 0x1C;  // 12 on 1
const std::string kPrompt =
    "The project name of ROM file is different with system. Continue(Y/N)? n";

struct Plan {
    sim::Config cfg;
    std::string name;  // the file name argument: a path in the scratch directory
    bool file = true;
    bool yes = false;
    bool image_buffer = true;
    std::vector<uint8_t> image;
};

Plan draw(const uint8_t* data, size_t size) {
    velmorak_fuzz::Reader in(data, size);
    Plan p;
    const uint8_t flags = in.u8();
    p.cfg.flash_in.assign(64 * 1024, 0xA5);
    p.cfg.flash_size_kb = 64;
    p.cfg.ec_version = in.str(20);
    const std::string ec_project = in.str(20);
    static const char* const keys[] = {"y", "Y", "0x15", "n", "enter", "esc", "space", "0x31"};
    const int key = in.u8() % 8;
    p.cfg.key = sim::parse_key(keys[key]);
    p.yes = key < 3;
    const int name_len = 1 + in.u8() % 20;
    std::string name;
    for (int i = 0; i < name_len; ++i)
        name.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(i * 7 + name_len) % 36]);
    p.name = velmorak_fuzz::scratch_path(name);
    p.file = (flags & 0x40) == 0;
    // DOS with one free handle: the image stream, which the size test
    // measures; nothing on the screen changes.
    if (flags & 0x80) p.cfg.handles = 1;
    p.image_buffer = (flags & 0x20) == 0;
    // The flash run finds no memory for its buffers: the run ends there.
    p.cfg.fail_alloc = p.image_buffer ? std::set<uint32_t>{2} : std::set<uint32_t>{1, 2};
    p.image = velmorak_fuzz::draw_image(in, flags & 0x10);

    // The EC's project: as drawn, the special one, or the image's own (so
    // that matching projects are as common as differing ones).
    const velmorak_fuzz::ImageReading r = velmorak_fuzz::read_image(p.image);
    switch (flags & 0x03) {
        case 0:
            p.cfg.ec_project = ec_project;
            break;
        case 1:
            p.cfg.ec_project = "M218Q";
            break;
        default:
            p.cfg.ec_project = r.project;
            break;
    }
    return p;
}

// What the screen must hold after the run.
Overlay expected(const Plan& p, bool* info_screen) {
    Overlay o;
    *info_screen = false;
    if (!p.file) {
        o.write(4, 13, kAlarm, "Can not open file !");
        return o;
    }
    const velmorak_fuzz::ImageReading r = velmorak_fuzz::read_image(p.image);
    const bool oversize = p.image.size() > 65536;
    if (!p.image_buffer) {
        o.write(4, 13, kAlarm,
                oversize ? "The ROM file size is over 64K." : "ROM file is not correct !");
        return o;
    }
    *info_screen = true;
    const velmorak_fuzz::IdentityReplies replies =
        velmorak_fuzz::identity_replies(p.cfg.ec_version, p.cfg.ec_project);
    const std::string version = velmorak_fuzz::identity_buffer(replies.version);
    const std::string project = velmorak_fuzz::identity_buffer(replies.project);
    o.write(57, 4, kField, velmorak_fuzz::shown(project));
    const uint8_t first = version.empty() ? 0 : uint8_t(version[0]);
    if (first != 0x00 && first != 0xFF)
        o.write(57, 5, kField, "1.00." + velmorak_fuzz::shown(version));
    o.write(56, 6, kField, r.version);
    o.write(16, 4, kField, p.name.substr(0, 15));
    if (r.has_version) o.write(16, 5, kField, velmorak_fuzz::checksum_text(r.sum));
    if (oversize) {
        o.write(4, 13, kAlarm, "The ROM file size is over 64K.");
        return o;
    }
    const bool same_project = r.has_project && velmorak_fuzz::shown(project) == r.project;
    if (r.has_version && !same_project) {
        o.write(4, 13, kField, kPrompt);
        if (p.yes) o.write(4, 13, kField, std::string(71, ' '));
    }
    if (!r.has_version) o.write(4, 13, kAlarm, "ROM file is not correct !");
    return o;
}

std::string hex2(uint8_t v) {
    static const char* d = "0123456789ABCDEF";
    return {d[v >> 4], d[v & 15]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Plan p = draw(data, size);
    sim::Machine m(p.cfg);
    const auto run = velmorak_invariants::run_hosted_and_check(
        m, {p.name}, p.name, p.file ? std::optional(p.image) : std::nullopt);
    if (run.sim_error) velmorak_fuzz::finding("simulation error: " + *run.sim_error, p.cfg);
    velmorak_fuzz::require_no_violation(run, p.cfg);
    if (run.exit_status != 2)
        velmorak_fuzz::finding("exit status " + std::to_string(run.exit_status) + ", want 2");

    bool info = false;
    const Overlay want = expected(p, &info);
    sim::Console& c = m.console();
    const std::string label = "Erase Blocks";
    bool has_label = true;
    for (size_t i = 0; i < label.size(); ++i)
        has_label = has_label && c.cell(4 + int(i), 7).ch == uint8_t(label[i]);
    if (has_label != info)
        velmorak_fuzz::finding(info ? "information screen missing" : "information screen drawn");
    for (const auto& [pos, cell] : want.cells()) {
        const sim::Cell& got = c.cell(pos.first, pos.second);
        if (got.ch != cell.ch || got.attr != cell.attr)
            velmorak_fuzz::finding("cell (" + std::to_string(pos.first) + ", " +
                                   std::to_string(pos.second) + "): got " + hex2(got.ch) + "/" +
                                   hex2(got.attr) + ", want " + hex2(cell.ch) + "/" +
                                   hex2(cell.attr));
    }
    // No Check Sum without a version tag.
    if (info && !velmorak_fuzz::read_image(p.image).has_version && c.cell(16, 5).ch != ' ')
        velmorak_fuzz::finding("Check Sum shown for an image without a version tag");
    return 0;
}
