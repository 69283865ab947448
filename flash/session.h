// The machine around a pass over the EC's flash, shared by every program
// that puts the EC into its flash mode: the start of a run (DOS's handlers
// taken over, the cursor hidden, the masks, the mouse interface learnt, the
// start-up drain and the EC's identity), quieting the keyboard and the mouse
// and entering flash mode, leaving it, and the restore that ends every run
// past the usage screen. One sequence, so that each program finds and
// leaves the notebook exactly as the flasher does.
#ifndef VELMORAK_FLASH_SESSION_H
#define VELMORAK_FLASH_SESSION_H

#include <stdint.h>

namespace velmorak {

// The EC's project name that leaves the keyboard and the mouse on.
const char SPECIAL_PROJECT[] = "M218Q";

// Before the first file is opened: the program's critical-error handler
// in DOS's place and the cursor hidden. Touches no port; EndRun undoes it.
void StartRun();

// The first port accesses of a run: IRQ1 and IRQ12 masked, the mouse
// interface learnt (LearnMouseIf), the start-up drain, then the EC's
// version and project name into `version` and `project` (18 bytes each).
// RestoreMachine undoes it.
void StartMachine(uint8_t* version, uint8_t* project);

// Ten reads of 62h and 60h, 100 ms apart, whatever the ports deliver.
void StartupDrain();

// The step digits "0" to "3" on the status line, in the colour in force:
// keyboard and mouse quieted unless `mskbdfg` is 1 (the special project),
// the keyboard interface disabled, 5000 ms, CMD_FLASH_ENTER, and the flash
// maker code read into SpiID. 1 when the EC gave the maker code in time.
int16_t EnterFlashMode(int16_t mskbdfg);

// CMD_FLASH_EXIT (to an EC taken as hung in its flash mode after up to
// EC_EXIT_PAUSES pauses), 100 ms, and the keyboard interface enabled again.
void LeaveFlashMode();

// Cursor to the final line, 5000 ms, keyboard scanning, mouse bytes
// drained, IRQ12 as found, IRQ1 unmasked, then EndRun.
void RestoreMachine();

// Light grey on black, cursor shown, DOS's critical-error handler back: the
// end of a run that StartRun began, also of one that touched no port.
void EndRun();

// One step digit at the start of the status line.
void StepDigit(const char* digit);

}  // namespace velmorak

#endif
