/*
 * Dictionary phrases that carry a number ("%d days, ", "Level %d"). A phrase comes from a
 * downloadable dictionary, so it is never handed to printf as a format: only its first "%d" is
 * replaced, "%%" becomes "%", and every other character is kept as it stands.
 */
#pragma once
#include <string>

std::string APPS_fillNumber(const char *pattern, int number);
/* The phrase's text with its number filled in; empty when the phrase has no text. */
std::string APPS_phraseWithNumber(int phrase, int number);
