// The named faults of a machine description, in one table: each fault's
// name, the syntax of its value, what it breaks, a value its parser takes,
// the parser that sets the machine description, the test of whether a
// description carries it and the printer of its value back. `apply_fault`
// (sim/machine.h), the words of a machine (sim/machine_spec.h), the command
// line's --fault and its help, and the fault checks of the tests all read
// it.
#ifndef VELMORAK_SIM_FAULTS_H
#define VELMORAK_SIM_FAULTS_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace sim {

struct NamedFault {
    const char* name;     // "verify-fail"
    const char* value;    // the value's syntax after "=" ("N"); nullptr: the fault takes none
    const char* help;     // what the fault breaks, one phrase
    const char* example;  // a value the parser takes; nullptr when the fault takes none
    // Sets the fault in `cfg` from its value (empty for a fault that takes
    // none); `fault` is the whole text, for the messages. Throws SimError
    // for a bad value.
    void (*apply)(Config& cfg, std::string_view fault, std::string_view value);
    // Whether `cfg` carries this fault.
    bool (*injected)(const Config& cfg);
    // The values that set it again in a machine that carries it, one per
    // word ("stuck-bit" may take several); nullptr for a fault that takes
    // none.
    void (*print)(const Config& cfg, std::vector<std::string>& values);
};

std::span<const NamedFault> named_faults();

// "verify-fail=N", or the bare name of a fault that takes no value.
std::string fault_syntax(const NamedFault& f);
// Every fault's syntax in table order, separated by ", ".
std::string fault_syntax_list();

}  // namespace sim

#endif
