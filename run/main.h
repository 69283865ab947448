// The flasher's one entry: the whole run, from the command line to the exit.
// Each build has a tiny global main that prepares its platform and calls it.
#ifndef VELMORAK_RUN_MAIN_H
#define VELMORAK_RUN_MAIN_H

namespace velmorak {

// argv[1] is the ROM image file name (one with a '?', as "/?", asks for the
// usage screen); further arguments are ignored. Exit
// status: 0 on the usage path and after a flash run that gave no Block up,
// 1 when it gave one up, 2 for every run that did not flash.
int main(int argc, char** argv);

}  // namespace velmorak

#endif
