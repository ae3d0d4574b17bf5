/*
 * What tests ask of the WLAN library's stand-in: the classifier calls it received, in order, and the
 * result it gives them; the site-survey entries it reports.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

/* Every classifier call returns this (0 at start). */
void wlan_standin_set_classifier_result(int result);
/* One line per call: "add rx classifier ID: local 0xADDR:PORT server 0xADDR:PORT protocol P priority Q",
 * "add tx classifier ID: server 0xADDR:PORT priority Q", "remove rx classifier ID", "remove tx classifier ID". */
std::vector<std::string> wlan_standin_classifier_calls();
void wlan_standin_clear_classifier_calls();

/* A site-survey entry record with the stand-in's own values but for those given (the name is cut
 * to its field, unterminated when it fills it). */
std::vector<uint8_t> wlan_standin_make_survey_entry(const uint8_t bssid[6], int channel, int rssi, int cu,
                                                    const char *name);
/* The survey reports these entries in place of <root>/sim/dev/wlan/survey; null goes back to it. */
void wlan_standin_set_survey(const std::vector<std::vector<uint8_t>> *entries);
