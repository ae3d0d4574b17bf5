// What the gui's application tests start from: a GUI queue of the test's own with the GUI block,
// and the English phrases as the gui has them once its language is loaded. Call them under
// ASSERT_NO_FATAL_FAILURE: a failed step ends the set-up.
#pragma once
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

/* A new GUI queue (the one an earlier test made is forgotten) and the GUI block. */
inline void openGuiQueueAndBlock()
{
    GUI_forgetGuiQueueForTest();
    GUI_createGuiQueue();
    ASSERT_GE(GUI_queueDescriptor(), 0);
    ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
}

#ifdef KYRU_RESOURCE_ROOT
/* The phrases of the built resources (for a test target that has them) in the sandbox, loaded
 * as the gui's language. */
inline void loadEnglishPhrases()
{
    symlink(KYRU_RESOURCE_ROOT LANG_PHRASES_FILE, kyru_path(LANG_PHRASES_FILE).c_str());
    ASSERT_EQ(LANG_loadDictionary(1), 0);
}
#endif
