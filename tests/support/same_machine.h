// Two machine descriptions compared field by field, each field that
// differs named: the round trips of the machine's words hold to it.
#ifndef VELMORAK_TESTS_SUPPORT_SAME_MACHINE_H
#define VELMORAK_TESTS_SUPPORT_SAME_MACHINE_H

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/machine.h"

namespace testsupport {

inline bool same_key(const sim::Key& a, const sim::Key& b) {
    return a.scan == b.scan && a.ascii == b.ascii && a.shift == b.shift && a.ctrl == b.ctrl;
}

#if defined(__GLIBCXX__) && defined(__x86_64__)
// A field added to the machine description fails here until it is
// compared below (and, unless it is a file or a callback, given a word).
static_assert(sizeof(sim::Config) == 520, "compare the new field of sim::Config below");
#endif

// Every field of two machine descriptions, each one that differs named.
inline void expect_same_machine(const sim::Config& a, const sim::Config& b) {
#define SAME(field) EXPECT_TRUE(a.field == b.field) << #field
    SAME(ec_version);
    SAME(ec_project);
    SAME(pic_master);
    SAME(pic_slave);
    SAME(kbc_command_byte);
    SAME(spi_id);
    SAME(spi_program);
    SAME(flash_size_kb);
    SAME(flash_in);
    SAME(erase_ms);
    SAME(ec_timing);
    SAME(ec_timing_seed);
    SAME(erase_ms_fixed);
    SAME(kbd_silent);
    SAME(mouse_silent);
    SAME(kbc_stuck);
    SAME(ec_absent);
    SAME(verify_fail);
    SAME(read_flip);
    SAME(stuck_bits);
    SAME(ec_slow_ms);
    SAME(ec_hang);
    SAME(mouse_stream);
    SAME(ps2_instant);
    SAME(kbc_basic);
    SAME(mouse_wheel);
    SAME(kbc_mouse_fifo);
    SAME(ec_owns_kbc_ms);
    SAME(stale_ec);
    SAME(stale_kbd);
    SAME(ec_extra);
    SAME(ec_late);
    SAME(ec_lost);
    SAME(ec_busy);
    SAME(flash_id_once);
    SAME(spi_protected);
    SAME(mouse_reporting);
    SAME(fail_alloc);
    SAME(handles);
    SAME(read_error);
    SAME(read_short);
    SAME(image_grows);
    SAME(image_changes);
    SAME(disk_room);
    SAME(write_error);
    SAME(disk_error);
    SAME(bios_wait);
    SAME(dos_break_on);
#undef SAME
    EXPECT_TRUE(a.key.has_value() == b.key.has_value() && (!a.key || same_key(*a.key, *b.key)))
        << "key";
    EXPECT_TRUE(std::equal(a.typeahead.begin(), a.typeahead.end(), b.typeahead.begin(),
                           b.typeahead.end(), same_key))
        << "typeahead";
    EXPECT_EQ(bool(a.key_source), bool(b.key_source)) << "key_source";
}

}  // namespace testsupport

#endif
