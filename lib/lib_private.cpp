// Anchor of the library's object set; the areas add their modules beside it.
namespace kyru_private {
int anchor;
}
