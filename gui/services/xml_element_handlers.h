/*
 * The phone-service objects' element handlers as the markup parser drives them (records 26-74 of
 * the grammar), and what the markup asks of the services while it builds a card.
 */
#pragma once

/* Gives the markup the handlers and the services' answers; start-up calls it, and so does a
 * program that shows service pages without starting through it (tests). */
void XSVC_registerWithMarkup();
