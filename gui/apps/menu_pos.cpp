// The shared menu-position stack and the requests that select a saved line again.
#include "gui/apps/menu_pos.h"

#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct MenuPosModule {
    MenuPosStack *stack;
};
MenuPosModule menuPos;

/* The call-log screens run before the settings application has ever registered (in tests, or when
 * it is not built): they get the stack on their first push rather than losing the position. */
MenuPosStack *sharedStack()
{
    if (!menuPos.stack)
        SET_allocMenuPosStack();
    return menuPos.stack;
}

bool cardShown(const CardPage *page) { return page && (page->count != 0 || page->lines); }

} // namespace

void SET_allocMenuPosStack()
{
    if (!menuPos.stack)
        menuPos.stack = static_cast<MenuPosStack *>(calloc(1, sizeof(MenuPosStack)));
    SET_menuStackReset();
}

void SET_menuStackPush(MenuPosStack *stack)
{
    if (!stack || stack->top >= MENU_POS_DEPTH)
        return;
    int position = SET_currentMenuPos();
    if (position <= 0)
        return;
    stack->positions[stack->top++] = uint8_t(position);
}

void SET_menuStackPop(MenuPosStack *stack)
{
    if (!stack || stack->top <= 0)
        return;
    SET_requestMenuPos(stack->positions[--stack->top]);
}

void SET_menuStackReset()
{
    if (menuPos.stack)
        *menuPos.stack = MenuPosStack{};
}

void SET_pushMenuPos() { SET_menuStackPush(sharedStack()); }

void SET_popMenuPos() { SET_menuStackPop(sharedStack()); }

int SET_currentMenuPos()
{
    const CardPage *page = GUI_bodyPage();
    if (!cardShown(page))
        return 0;
    return page->selected;
}

void SET_requestMenuPos(int n)
{
    if (n < 1 || !cardShown(GUI_bodyPage()))
        return;
    char text[32];
    snprintf(text, sizeof text, "event=MENU_POS_%d", n);
    GUI_postText(nullptr, text);
}

void SET_request(const char *text)
{
    if (text)
        GUI_postText(GUI_currentApp(), text);
}

MenuPosStack *SET_menuPosStack() { return menuPos.stack; }

void SET_resetMenuPosForTest()
{
    free(menuPos.stack);
    menuPos.stack = nullptr;
}
