/*
 * What the engine gives the layers below it at its start: the markup the compiled deck, its regions,
 * the application in front, key bindings, prompts, ticks and listeners; the painters their paint passes, prompt and
 * redraw marks; the text painter the inline element types; the image cache whom to tell when
 * fetched bytes arrive. The engine start calls it; a program that parses or paints without
 * starting the engine (the drawing tests) calls it itself.
 */
#pragma once

void GUI_connectLowerLayers();
