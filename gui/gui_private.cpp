// Anchor of the gui program's module set; the areas add their modules beside it.
namespace gui_private {
int anchor;
}
