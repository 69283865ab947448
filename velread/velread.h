// VELREAD: Block 0 of the EC's flash into a new file, or compared with a ROM
// image as the flasher would write it; Block 0 is read twice, and only two
// reads that agree byte for byte count. A program of its own beside the
// flasher, on the same EC host interface, read-back, screen and platform;
// it never sends an erase or a program command. Each build has a tiny
// global main that prepares its platform and calls ReadMain.
#ifndef VELMORAK_VELREAD_VELREAD_H
#define VELMORAK_VELREAD_VELREAD_H

namespace velmorak {

// ---------------------------------------------------------------- exit status
const int READ_EXIT_DONE = 0;    // the file is written, or Block 0 equals the image
const int READ_EXIT_DIFFER = 1;  // Block 0 differs from the image
const int READ_EXIT_USAGE = 2;   // no file named, or a switch other than /C: the usage screen
const int READ_EXIT_NO_EC = 3;   // the EC did not answer: nothing written
const int READ_EXIT_TAKEN = 4;   // the file is there already: left as it is
const int READ_EXIT_CANNOT_CREATE = 5;  // the file cannot be made
const int READ_EXIT_WRITE_FAILED = 6;   // the disk filled or a write failed: file removed
const int READ_EXIT_BAD_IMAGE = 7;      // the image cannot be opened, is over 64 KB, or unreadable
const int READ_EXIT_NO_MEMORY = 8;      // no room for the Block's buffers
// The flasher would refuse the file: a read-out without a version tag (the
// file is kept), or a compare's image without one (nothing compared).
const int READ_EXIT_REFUSED = 9;
const int READ_EXIT_READS_DIFFER = 10;  // two reads of Block 0 differ: nothing written or compared

// argv[1] is the file to write, or "/C" and argv[2] the image to compare;
// further arguments are ignored. A name that begins with "-", or with "/"
// and holds no further "/" or "\", is a switch ("/?", "-h", "--help"): the
// usage screen, as without a name.
int ReadMain(int argc, char** argv);

}  // namespace velmorak

#endif
