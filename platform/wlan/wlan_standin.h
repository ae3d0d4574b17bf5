/*
 * What tests ask of the WLAN library's stand-in: the classifier calls it received, in order, and the
 * result it gives them.
 */
#pragma once
#include <string>
#include <vector>

/* Every classifier call returns this (0 at start). */
void wlan_standin_set_classifier_result(int result);
/* One line per call: "add rx classifier ID: local 0xADDR:PORT server 0xADDR:PORT protocol P priority Q",
 * "add tx classifier ID: server 0xADDR:PORT priority Q", "remove rx classifier ID", "remove tx classifier ID". */
std::vector<std::string> wlan_standin_classifier_calls();
void wlan_standin_clear_classifier_calls();
