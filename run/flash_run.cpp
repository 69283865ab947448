// The flash run: after an accepted image, the four Half buffers, the
// keyboard and mouse quieted (not for the special project), the keyboard
// interface disabled, the EC in flash mode with its flash maker code read,
// the block loop, and the buffers freed. Its only progress on the screen is
// the step digits on the status line.
#include "ec/host.h"
#include "flash/block_loop.h"
#include "flash/program.h"
#include "flash/session.h"
#include "platform/platform.h"
#include "run/globals.h"
#include "run/run_state.h"
#include "screen/fields.h"

namespace velmorak {

bool FlashRun(RunState& st) {
    if (!alloc_halves()) {
        // Nothing has been sent and nothing is written.
        st.fg = RESULT_NOT_FLASHED;
        return false;
    }

    const int16_t id = EnterFlashMode(st.mskbdfg);
    StepDigit("4");

    // No maker code in time: the program opcode would be a guess, and a
    // wrong one leaves every Block erased. Nothing is erased; the run ends
    // with the EC taken out of flash mode as after any failed Block.
    st.fg = id ? BlockLoop(st.fg) : RESULT_FLASH_ERROR;
    free_halves();
    return true;
}

}  // namespace velmorak
