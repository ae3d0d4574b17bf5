// The records that cross a process boundary (shared memory, FIFOs, sockets, message queues) or live
// in files keep one layout on the PC and on the handset's 32-bit ARM: the same size and the same
// offset of every field. The test prints the figures of the tree it was built in and compares them
// with the PC's (x86_64) figures kept beside it, one file per model; the PC trees check that file
// against themselves, so an ARM tree always compares with what the PC builds today.
//
// After a deliberate change of a record, write the PC's figures anew:
//   KYRU_RECORD_LAYOUT_OUT=$PWD/tests/platform/record_layout/x86_64-MODEL.txt
//   build/MODEL/tests/platform/test_record_layout   (the two on one line; MODEL: wexa or kyru)
#include "kyru/calllog.h"
#include "kyru/cfgblock.h"
#include "kyru/directory.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/initclient.h"
#include "kyru/netutil.h"
#include "kyru/settings.h"
#include "kyru/settings_bluetooth.h"
#include "kyru/timers.h"
#include "platform/device.h"
#include "lib/config/cfg_private.h"
#include "lib/directory/directory_private.h"
#include "lib/state/callctl_layout.h"
#include "gui/runtime/keys.h"
#include "gui/render/lang_tables.h"
#include "gui/render/image_cache.h"
#include "gui/secd_reqApi/sec_req.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One measured member of a record. Since offset is taken by the compiler of the tree being built,
// an ARM build holds ARM offsets and a PC build holds PC offsets. Take a struct with a char
// followed by a long: the long sits at offset 8 on x86_64 but at 4 on 32-bit ARM, and that is the
// kind of difference these entries bring to light.
struct Field {
    // Points at the string literal that FIELD makes from the member's spelling, so it lives as
    // long as the program and nobody frees it. The name is part of the compared text: renaming a
    // member changes the figures even when its offset stays the same.
    const char *name;
    size_t offset;
};
// One struct whose layout must match on both machines, with its total size and the members to
// check. The list of members is written by hand, so a member added to a struct has to be added to
// its entry in the table too; until then only its effect on the size and on the offsets of listed
// members can show.
struct Record {
    const char *name;
    // From sizeof, so padding after the last member counts. A struct of an int32_t and a char uses
    // 5 bytes but measures 8, and a change of that padding shows here although no offset moves.
    size_t size;
    // Kept in the order of the table entry, which is the order of the printed lines. The
    // comparison goes by position, so swapping two entries here makes lines differ without any
    // change of layout.
    std::vector<Field> fields;
};
// Builds a Field from the member's own spelling, so the printed name and the measured member
// cannot drift apart. T has to be repeated in each use and must be the type of the enclosing
// RECORD: the compiler accepts any struct that has a member f and would then give the offset in
// that struct. An array member gets a single line, with the offset of its first element.
#define FIELD(T, f) Field{#f, offsetof(T, f)}
// Takes the type and then its FIELD entries, which land in the braces that initialise the vector.
// The type's name is printed as spelled here and heads the record's block of lines. For a struct T
// of two int32_t members a and b the result is the name T, size 8, and the fields a at 0 and b at
// 4.
#define RECORD(T, ...) Record{#T, sizeof(T), {__VA_ARGS__}}

// InitMsg is left out on purpose: a System V message starts with the message type, a long on every
// machine; its body (InitMsgBody) is the handset's.
const Record kRecords[] = {
    RECORD(CidEntry, FIELD(CidEntry, line), FIELD(CidEntry, ccText1), FIELD(CidEntry, number), FIELD(CidEntry, name), FIELD(CidEntry, month), FIELD(CidEntry, day), FIELD(CidEntry, hour), FIELD(CidEntry, minute), FIELD(CidEntry, ccData), FIELD(CidEntry, ccText2), FIELD(CidEntry, ccText3), FIELD(CidEntry, ccText4), FIELD(CidEntry, ccText5), FIELD(CidEntry, dialled), FIELD(CidEntry, duration), FIELD(CidEntry, presence), FIELD(CidEntry, transId), FIELD(CidEntry, blfStale), FIELD(CidEntry, ownSlot), FIELD(CidEntry, next), FIELD(CidEntry, ccValue1), FIELD(CidEntry, ccValue2), FIELD(CidEntry, inUse), FIELD(CidEntry, reserved410)),
    RECORD(CidList, FIELD(CidList, majorVersion), FIELD(CidList, minorVersion), FIELD(CidList, newest), FIELD(CidList, firstFree), FIELD(CidList, highest), FIELD(CidList, count), FIELD(CidList, rewrite), FIELD(CidList, reserved19), FIELD(CidList, slots)),
    RECORD(CfgBlock, FIELD(CfgBlock, reserved0), FIELD(CfgBlock, misc), FIELD(CfgBlock, wlanProfileName), FIELD(CfgBlock, wlanProfile), FIELD(CfgBlock, promptUserName), FIELD(CfgBlock, promptPassword), FIELD(CfgBlock, networkProfile), FIELD(CfgBlock, usb), FIELD(CfgBlock, globalMode), FIELD(CfgBlock, reserved6156), FIELD(CfgBlock, syslog), FIELD(CfgBlock, sccp), FIELD(CfgBlock, ui), FIELD(CfgBlock, url), FIELD(CfgBlock, security), FIELD(CfgBlock, mfgInfo), FIELD(CfgBlock, mfgVar), FIELD(CfgBlock, status), FIELD(CfgBlock, reserved11368), FIELD(CfgBlock, wavelink), FIELD(CfgBlock, services)),
    RECORD(PerdirContact, FIELD(PerdirContact, uuid), FIELD(PerdirContact, firstName), FIELD(PerdirContact, lastName), FIELD(PerdirContact, nickname), FIELD(PerdirContact, jobTitle), FIELD(PerdirContact, company), FIELD(PerdirContact, street), FIELD(PerdirContact, city), FIELD(PerdirContact, region), FIELD(PerdirContact, postalCode), FIELD(PerdirContact, country), FIELD(PerdirContact, email), FIELD(PerdirContact, im), FIELD(PerdirContact, phone), FIELD(PerdirContact, itemId), FIELD(PerdirContact, link), FIELD(PerdirContact, speedDial), FIELD(PerdirContact, flags), FIELD(PerdirContact, defaultPhone), FIELD(PerdirContact, displayPhone), FIELD(PerdirContact, unused), FIELD(PerdirContact, modifiedTime), FIELD(PerdirContact, reserved)),
    RECORD(SpeedDialEntry, FIELD(SpeedDialEntry, itemId), FIELD(SpeedDialEntry, phoneSlot), FIELD(SpeedDialEntry, number)),
    RECORD(GEvmgrVar, FIELD(GEvmgrVar, chargerState), FIELD(GEvmgrVar, usbState), FIELD(GEvmgrVar, dockState), FIELD(GEvmgrVar, gpioState), FIELD(GEvmgrVar, batteryLevel)),
    RECORD(FifoMsg, FIELD(FifoMsg, id), FIELD(FifoMsg, count), FIELD(FifoMsg, data)),
    RECORD(StatusPromptMsg, FIELD(StatusPromptMsg, kind), FIELD(StatusPromptMsg, flag), FIELD(StatusPromptMsg, timeOut), FIELD(StatusPromptMsg, promptId), FIELD(StatusPromptMsg, idMask), FIELD(StatusPromptMsg, text), FIELD(StatusPromptMsg, zero)),
    RECORD(PhraseRecord, FIELD(PhraseRecord, english), FIELD(PhraseRecord, index), FIELD(PhraseRecord, translation)),
    RECORD(InitMsgBody, FIELD(InitMsgBody, event), FIELD(InitMsgBody, length), FIELD(InitMsgBody, data)),
    RECORD(NuSocketAddr, FIELD(NuSocketAddr, family), FIELD(NuSocketAddr, port), FIELD(NuSocketAddr, address)),
    RECORD(NuSocketSet, FIELD(NuSocketSet, words)),
    RECORD(MiscSettings, FIELD(MiscSettings, greeting), FIELD(MiscSettings, welcome), FIELD(MiscSettings, reserved25), FIELD(MiscSettings, languageChoice), FIELD(MiscSettings, vqnEnabled), FIELD(MiscSettings, adminPassword), FIELD(MiscSettings, networkLedEnabled), FIELD(MiscSettings, promptMode), FIELD(MiscSettings, mwiEnabled), FIELD(MiscSettings, leftSoftKey), FIELD(MiscSettings, wlanCredentialPrompt)),
    RECORD(SCCPSettings, FIELD(SCCPSettings, callManagerName), FIELD(SCCPSettings, callManagerAddr), FIELD(SCCPSettings, reserved660), FIELD(SCCPSettings, flbkName), FIELD(SCCPSettings, flbkAddr), FIELD(SCCPSettings, reserved832), FIELD(SCCPSettings, flbkOption), FIELD(SCCPSettings, reserved840), FIELD(SCCPSettings, mlppIndication), FIELD(SCCPSettings, preemption), FIELD(SCCPSettings, reserved972), FIELD(SCCPSettings, dscpCallControl), FIELD(SCCPSettings, dscpConfig), FIELD(SCCPSettings, dscpServices), FIELD(SCCPSettings, loadInfo), FIELD(SCCPSettings, garpEnabled), FIELD(SCCPSettings, webAccess), FIELD(SCCPSettings, adminPasswordTagExists), FIELD(SCCPSettings, revertPriority), FIELD(SCCPSettings, thumbButton1), FIELD(SCCPSettings, sendKeyAction), FIELD(SCCPSettings, customisation), FIELD(SCCPSettings, phonebookWebAccess), FIELD(SCCPSettings, advertiseG722), FIELD(SCCPSettings, blfLogging), FIELD(SCCPSettings, reserved1150), FIELD(SCCPSettings, appButtonTimer), FIELD(SCCPSettings, appButtonPriority), FIELD(SCCPSettings, outOfRangeAlert), FIELD(SCCPSettings, powerOffWhenCharging), FIELD(SCCPSettings, g722Support), FIELD(SCCPSettings, autoLineSelect)),
    RECORD(SyslogSettings, FIELD(SyslogSettings, reserved0), FIELD(SyslogSettings, traceLevel), FIELD(SyslogSettings, reserved40), FIELD(SyslogSettings, fileSize), FIELD(SyslogSettings, numFiles), FIELD(SyslogSettings, destination), FIELD(SyslogSettings, reserved136), FIELD(SyslogSettings, remoteAddr), FIELD(SyslogSettings, reserved144), FIELD(SyslogSettings, kernelLevel), FIELD(SyslogSettings, kernelConsoleLevel), FIELD(SyslogSettings, filePath)),
    RECORD(UISettings, FIELD(UISettings, backlightOn), FIELD(UISettings, handsetMode), FIELD(UISettings, settingsAccess), FIELD(UISettings, speakerDisabled), FIELD(UISettings, speakerHeadsetDisabled), FIELD(UISettings, userLocale), FIELD(UISettings, langCode), FIELD(UISettings, userLocaleVersion), FIELD(UISettings, userLocaleCharset), FIELD(UISettings, networkLocale), FIELD(UISettings, networkLocaleVersion), FIELD(UISettings, reserved191), FIELD(UISettings, dictEncoding), FIELD(UISettings, newDictEncoding), FIELD(UISettings, wlanProfileLock), FIELD(UISettings, specialNumbers), FIELD(UISettings, reserved233), FIELD(UISettings, powerDays), FIELD(UISettings, powerOnTime), FIELD(UISettings, powerOnDuration), FIELD(UISettings, powerIdleTime)),
    RECORD(URLSettings, FIELD(URLSettings, servicesUrl), FIELD(URLSettings, directoriesUrl), FIELD(URLSettings, authenticationUrl), FIELD(URLSettings, messagesUrl), FIELD(URLSettings, proxyServerUrl), FIELD(URLSettings, informationUrl), FIELD(URLSettings, idleUrl), FIELD(URLSettings, reserved1799), FIELD(URLSettings, idleTimeout), FIELD(URLSettings, pttUrl), FIELD(URLSettings, reserved2061)),
    RECORD(SecuritySettings, FIELD(SecuritySettings, deviceSecurityMode), FIELD(SecuritySettings, flbkIsSecure), FIELD(SecuritySettings, zorvAuthMode), FIELD(SecuritySettings, zorvPort), FIELD(SecuritySettings, zorvNodeName), FIELD(SecuritySettings, reserved145), FIELD(SecuritySettings, cfgEncrypted), FIELD(SecuritySettings, fipsMode)),
    RECORD(USBSettings, FIELD(USBSettings, staticAddress), FIELD(USBSettings, ipAddr), FIELD(USBSettings, subnetMask), FIELD(USBSettings, gateway), FIELD(USBSettings, dns)),
    RECORD(GlobalModeSettings, FIELD(GlobalModeSettings, speakerVolume), FIELD(GlobalModeSettings, handsetVolume), FIELD(GlobalModeSettings, headsetVolume), FIELD(GlobalModeSettings, btHeadsetVolume), FIELD(GlobalModeSettings, dockSpeakerVolume), FIELD(GlobalModeSettings, dockRingVolume), FIELD(GlobalModeSettings, keyTone), FIELD(GlobalModeSettings, brightness), FIELD(GlobalModeSettings, screenSaverTimeout), FIELD(GlobalModeSettings, autoLockTimeout), FIELD(GlobalModeSettings, anyKeyAnswer), FIELD(GlobalModeSettings, ringName), FIELD(GlobalModeSettings, ringerVolume), FIELD(GlobalModeSettings, reserved250), FIELD(GlobalModeSettings, vibrateMode), FIELD(GlobalModeSettings, silentMode), FIELD(GlobalModeSettings, ledIndicatorOff), FIELD(GlobalModeSettings, ringOutput), FIELD(GlobalModeSettings, onOffOption), FIELD(GlobalModeSettings, headsetRing), FIELD(GlobalModeSettings, customBackground), FIELD(GlobalModeSettings, backgroundMode), FIELD(GlobalModeSettings, defaultAudioPath), FIELD(GlobalModeSettings, headsetRingerVolume), FIELD(GlobalModeSettings, reserved270)),
    RECORD(WavelinkPair, FIELD(WavelinkPair, name), FIELD(WavelinkPair, value)),
    RECORD(WavelinkSettings, FIELD(WavelinkSettings, enabled), FIELD(WavelinkSettings, server), FIELD(WavelinkSettings, useAlternate), FIELD(WavelinkSettings, altServer), FIELD(WavelinkSettings, reserved136), FIELD(WavelinkSettings, enablerVersion), FIELD(WavelinkSettings, provisioning), FIELD(WavelinkSettings, reserved1195)),
    RECORD(ServiceEntry, FIELD(ServiceEntry, type), FIELD(ServiceEntry, category), FIELD(ServiceEntry, displayName), FIELD(ServiceEntry, name), FIELD(ServiceEntry, url), FIELD(ServiceEntry, vendor), FIELD(ServiceEntry, version), FIELD(ServiceEntry, serviceId)),
    RECORD(ServicesSettings, FIELD(ServicesSettings, provisioning), FIELD(ServicesSettings, pkiAuthForHttps), FIELD(ServicesSettings, numServices), FIELD(ServicesSettings, service)),
    RECORD(MfgInfo, FIELD(MfgInfo, productId), FIELD(MfgInfo, reserved10), FIELD(MfgInfo, cfgFlags), FIELD(MfgInfo, serialNumber), FIELD(MfgInfo, rndisAddr), FIELD(MfgInfo, reserved54)),
    RECORD(MfgVar, FIELD(MfgVar, presence), FIELD(MfgVar, mac), FIELD(MfgVar, reserved10), FIELD(MfgVar, values), FIELD(MfgVar, text)),
    RECORD(StatusInfo, FIELD(StatusInfo, tftpStatus), FIELD(StatusInfo, selectedProfile), FIELD(StatusInfo, flags), FIELD(StatusInfo, rtpStreams), FIELD(StatusInfo, dspChannels), FIELD(StatusInfo, uiActive), FIELD(StatusInfo, tosValue), FIELD(StatusInfo, dspActive), FIELD(StatusInfo, dpmDisable), FIELD(StatusInfo, loadServer), FIELD(StatusInfo, statusPair), FIELD(StatusInfo, profileDetails), FIELD(StatusInfo, dtimPeriod), FIELD(StatusInfo, apName), FIELD(StatusInfo, preserveSyslog), FIELD(StatusInfo, signalStrength), FIELD(StatusInfo, cfgDecryptStatus), FIELD(StatusInfo, reserved184), FIELD(StatusInfo, ledFirst), FIELD(StatusInfo, ledSecond), FIELD(StatusInfo, tryRoaming)),
    RECORD(WlanProfile, FIELD(WlanProfile, profileNumber), FIELD(WlanProfile, enabled), FIELD(WlanProfile, ssid), FIELD(WlanProfile, reserved38), FIELD(WlanProfile, wlanMode), FIELD(WlanProfile, reserved44), FIELD(WlanProfile, scanMode), FIELD(WlanProfile, voicePsp), FIELD(WlanProfile, restrictDataRate), FIELD(WlanProfile, minPhyRate), FIELD(WlanProfile, surplusBandwidth), FIELD(WlanProfile, reserved72), FIELD(WlanProfile, validateServerCert), FIELD(WlanProfile, reserved81), FIELD(WlanProfile, authMode), FIELD(WlanProfile, userName), FIELD(WlanProfile, password), FIELD(WlanProfile, passPhrase), FIELD(WlanProfile, reserved280), FIELD(WlanProfile, keyStyle), FIELD(WlanProfile, txKey), FIELD(WlanProfile, wepKeyLength), FIELD(WlanProfile, wepKey), FIELD(WlanProfile, regDomain24), FIELD(WlanProfile, regDomain5), FIELD(WlanProfile, reserved444), FIELD(WlanProfile, certPath), FIELD(WlanProfile, reserved532), FIELD(WlanProfile, keyPath), FIELD(WlanProfile, reserved760), FIELD(WlanProfile, certSource), FIELD(WlanProfile, reserved988)),
    RECORD(NetworkProfile, FIELD(NetworkProfile, dhcp), FIELD(NetworkProfile, useAltTftp), FIELD(NetworkProfile, modifiable), FIELD(NetworkProfile, ipAddr), FIELD(NetworkProfile, subnetMask), FIELD(NetworkProfile, gateway), FIELD(NetworkProfile, altTftp), FIELD(NetworkProfile, dns), FIELD(NetworkProfile, domainName)),
    RECORD(NetworkSettings, FIELD(NetworkSettings, reserved0), FIELD(NetworkSettings, flags), FIELD(NetworkSettings, ipAddr), FIELD(NetworkSettings, subnetMask), FIELD(NetworkSettings, router), FIELD(NetworkSettings, dns), FIELD(NetworkSettings, dhcpServer), FIELD(NetworkSettings, reserved60), FIELD(NetworkSettings, tftpServer), FIELD(NetworkSettings, tftpServerName), FIELD(NetworkSettings, bootServerName), FIELD(NetworkSettings, domainName), FIELD(NetworkSettings, reserved264)),
    RECORD(BluetoothSettings, FIELD(BluetoothSettings, enabled), FIELD(BluetoothSettings, userDisconnected)),
    RECORD(KtmTimer, FIELD(KtmTimer, timerId), FIELD(KtmTimer, name), FIELD(KtmTimer, verbose)),
    RECORD(KyruTimeval32, FIELD(KyruTimeval32, sec), FIELD(KyruTimeval32, usec)),
    RECORD(KyruTm32, FIELD(KyruTm32, tm_sec), FIELD(KyruTm32, tm_min), FIELD(KyruTm32, tm_hour), FIELD(KyruTm32, tm_mday), FIELD(KyruTm32, tm_mon), FIELD(KyruTm32, tm_year), FIELD(KyruTm32, tm_wday), FIELD(KyruTm32, tm_yday), FIELD(KyruTm32, tm_isdst), FIELD(KyruTm32, tm_gmtoff), FIELD(KyruTm32, tm_zone)),
    RECORD(CfgMgrMsg, FIELD(CfgMgrMsg, type), FIELD(CfgMgrMsg, length), FIELD(CfgMgrMsg, body)),
    RECORD(PerdirSearchCacheEntry, FIELD(PerdirSearchCacheEntry, list), FIELD(PerdirSearchCacheEntry, mode), FIELD(PerdirSearchCacheEntry, hitStart), FIELD(PerdirSearchCacheEntry, hitCount), FIELD(PerdirSearchCacheEntry, text)),
    RECORD(PerdirSearchHit, FIELD(PerdirSearchHit, slot), FIELD(PerdirSearchHit, lengths)),
    RECORD(PerdirSearchCache, FIELD(PerdirSearchCache, count), FIELD(PerdirSearchCache, unused), FIELD(PerdirSearchCache, entries), FIELD(PerdirSearchCache, hits)),
    RECORD(PerdirBlock, FIELD(PerdirBlock, contacts), FIELD(PerdirBlock, lastItemId), FIELD(PerdirBlock, reserved), FIELD(PerdirBlock, syncState), FIELD(PerdirBlock, freeHead), FIELD(PerdirBlock, dirtyCount), FIELD(PerdirBlock, writeCursor), FIELD(PerdirBlock, rewriteFile), FIELD(PerdirBlock, uuidBuckets), FIELD(PerdirBlock, uuidChain), FIELD(PerdirBlock, idBuckets), FIELD(PerdirBlock, idChain), FIELD(PerdirBlock, phoneBuckets), FIELD(PerdirBlock, phoneChain), FIELD(PerdirBlock, nameList), FIELD(PerdirBlock, nameCount), FIELD(PerdirBlock, unused1), FIELD(PerdirBlock, speedDials), FIELD(PerdirBlock, spddialCount), FIELD(PerdirBlock, spddialReady), FIELD(PerdirBlock, spddialBuckets), FIELD(PerdirBlock, spddialChain), FIELD(PerdirBlock, spddialList), FIELD(PerdirBlock, spddialListCount), FIELD(PerdirBlock, unused2), FIELD(PerdirBlock, cache), FIELD(PerdirBlock, keypadChart)),
    RECORD(GSCCPVarLayout, FIELD(GSCCPVarLayout, callState), FIELD(GSCCPVarLayout, securityMode), FIELD(GSCCPVarLayout, dateTemplate), FIELD(GSCCPVarLayout, timeTemplate), FIELD(GSCCPVarLayout, reserved42), FIELD(GSCCPVarLayout, lists), FIELD(GSCCPVarLayout, registered), FIELD(GSCCPVarLayout, primaryNumber), FIELD(GSCCPVarLayout, primaryLabel), FIELD(GSCCPVarLayout, basicView), FIELD(GSCCPVarLayout, serverAddress), FIELD(GSCCPVarLayout, serverPort), FIELD(GSCCPVarLayout, serverName), FIELD(GSCCPVarLayout, reserved166918), FIELD(GSCCPVarLayout, messageWaiting), FIELD(GSCCPVarLayout, forwardAll), FIELD(GSCCPVarLayout, lineNumber), FIELD(GSCCPVarLayout, buttonDef), FIELD(GSCCPVarLayout, unicode), FIELD(GSCCPVarLayout, connAddress), FIELD(GSCCPVarLayout, connPort), FIELD(GSCCPVarLayout, reserved167130)),
    RECORD(KeypadRecord, FIELD(KeypadRecord, sec), FIELD(KeypadRecord, usec), FIELD(KeypadRecord, type), FIELD(KeypadRecord, code), FIELD(KeypadRecord, value)),
    RECORD(LangHashEntry, FIELD(LangHashEntry, value), FIELD(LangHashEntry, unicode)),
    RECORD(PixelMap, FIELD(PixelMap, rows), FIELD(PixelMap, columns), FIELD(PixelMap, bytesPerRow), FIELD(PixelMap, alignment), FIELD(PixelMap, alpha)),
    RECORD(SecRequestHeader, FIELD(SecRequestHeader, reqType), FIELD(SecRequestHeader, reqId), FIELD(SecRequestHeader, pid), FIELD(SecRequestHeader, timeout)),
    RECORD(SecReplyHeader, FIELD(SecReplyHeader, reqType), FIELD(SecReplyHeader, reqId), FIELD(SecReplyHeader, status), FIELD(SecReplyHeader, unused), FIELD(SecReplyHeader, errClass), FIELD(SecReplyHeader, subCode), FIELD(SecReplyHeader, errText)),
    RECORD(SecRequestSlot, FIELD(SecRequestSlot, busy), FIELD(SecRequestSlot, reqId), FIELD(SecRequestSlot, reqType), FIELD(SecRequestSlot, req), FIELD(SecRequestSlot, reqLen), FIELD(SecRequestSlot, rep), FIELD(SecRequestSlot, repSize), FIELD(SecRequestSlot, repLen), FIELD(SecRequestSlot, timeout)),
    RECORD(SecCtlInfo, FIELD(SecCtlInfo, hasCtl), FIELD(SecCtlInfo, isValid), FIELD(SecCtlInfo, entries), FIELD(SecCtlInfo, hash), FIELD(SecCtlInfo, hashLen), FIELD(SecCtlInfo, signer), FIELD(SecCtlInfo, signerLen), FIELD(SecCtlInfo, issuer), FIELD(SecCtlInfo, issuerLen), FIELD(SecCtlInfo, serial), FIELD(SecCtlInfo, serialLen), FIELD(SecCtlInfo, timestamp)),
    RECORD(SecCtlItem, FIELD(SecCtlItem, index), FIELD(SecCtlItem, hasItem), FIELD(SecCtlItem, itemType), FIELD(SecCtlItem, ipAddr), FIELD(SecCtlItem, dnsName), FIELD(SecCtlItem, hasCert)),
    RECORD(SecCertInfo, FIELD(SecCertInfo, certType), FIELD(SecCertInfo, hasCert), FIELD(SecCertInfo, isValid), FIELD(SecCertInfo, hash), FIELD(SecCertInfo, hashLen), FIELD(SecCertInfo, subject), FIELD(SecCertInfo, subjectLen), FIELD(SecCertInfo, issuer), FIELD(SecCertInfo, issuerLen), FIELD(SecCertInfo, serial), FIELD(SecCertInfo, serialLen), FIELD(SecCertInfo, notBefore), FIELD(SecCertInfo, notAfter)),
    RECORD(SecZorvServer, FIELD(SecZorvServer, ipAddr), FIELD(SecZorvServer, dnsName), FIELD(SecZorvServer, port), FIELD(SecZorvServer, priority), FIELD(SecZorvServer, valid)),
    RECORD(SecZorvStatus, FIELD(SecZorvStatus, srvrIpAddr), FIELD(SecZorvStatus, progress), FIELD(SecZorvStatus, endReason)),
};

// Turns the table into the text that is printed, stored and compared. A record gives one line
// flush left, and each of its fields a line indented by two spaces, so T with int32_t members a
// and b becomes "T 8", "  a 0", "  b 4". The test tells record lines from field lines by that
// indent, and the stored figures are this same text, so a change of the format means writing the
// figures of every model anew.
std::string figures()
{
    std::ostringstream out;
    // Table order is output order. Moving, adding or removing a record shifts the lines after it,
    // and the stored figures then have to be written again even if no struct has changed.
    for (const Record &r : kRecords) {
        // The name comes first with no space before it; the test relies on this to know where a
        // new record begins. Sizes print as plain decimal numbers, so the width of size_t on
        // either machine leaves no trace in the text.
        out << r.name << " " << r.size << "\n";
        for (const Field &f : r.fields)
            out << "  " << f.name << " " << f.offset << "\n";
    }
    return out.str();
}

// Splits text at its newlines, leaving the newline out of each line. A newline at the very end
// adds no empty line: "T 8\n  a 0\n" gives two lines, and so does the same text without its last
// newline. Empty text gives an empty list. Leading spaces are kept, which the test needs to
// recognise field lines.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline is the loop's condition, so the body runs only after a successful read; testing for
    // the end of the stream instead would add one false empty line after the final newline.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads the whole file at once. A file that cannot be opened gives an empty string, just as an
// empty file does, so the caller has one case to check for both.
std::string readFile(const char *path)
{
    std::ifstream in(path);
    std::stringstream all;
    // With nothing to copy, this insertion sets the fail bit of the string stream. That does no
    // harm to the result, because str() below returns the buffer whatever the state of the stream,
    // here an empty string.
    all << in.rdbuf();
    return all.str();
}

} // namespace

// Runs in one of two ways. With KYRU_RECORD_LAYOUT_OUT set it stores this tree's figures and
// reports itself as skipped; otherwise it reads the PC's figures and compares the two texts line
// by line, position by position. Nothing is matched up by name, so both sides must come from the
// same table in the same order.
TEST(RecordLayout, SizesAndOffsetsAreThoseOfThePc)
{
    const std::string mine = figures();
    // Printed before either early exit below, so the figures are in the test's output even when it
    // skips or finds no file to compare with.
    std::cout << mine;
    // The value of the variable is the path to write to. A tree that is writing its figures makes
    // no comparison, since the stored ones are expected to be out of date at that moment.
    if (const char *out = getenv("KYRU_RECORD_LAYOUT_OUT")) {
        // Replaces the previous content of the file. The stream is a temporary, so it is flushed
        // and closed at the end of this statement, before the skip is reported. It does not create
        // folders: the one in the path has to exist already.
        std::ofstream(out) << mine;
        // Returns from the test here, and the result reads as skipped rather than passed, so a run
        // that only wrote figures cannot be taken for a successful comparison.
        GTEST_SKIP() << "figures written to " << out;
    }
    const std::string pc = readFile(KYRU_RECORD_LAYOUT_PC);
    // Covers both a missing and an empty file, and ends the test. Without it the loop would
    // compare the first record with "(none)", fail once and stop, which would say little about the
    // real cause.
    ASSERT_FALSE(pc.empty()) << "no figures in " << KYRU_RECORD_LAYOUT_PC;
    // a is this tree and b is the PC; the messages below keep that order. Both go through the same
    // splitting, so a missing newline at the end of the stored file makes no difference.
    const std::vector<std::string> a = linesOf(mine), b = linesOf(pc);
    // The latest record line of this tree, kept for the messages, as a field line such as "  next
    // 400" does not say which struct it belongs to. The first line of the figures is a record
    // line, so this is filled before the first comparison.
    std::string record;
    // Runs to the end of the longer list. Stopping at the shorter one would let records or fields
    // missing from the end of either side pass unnoticed.
    for (size_t i = 0; i < a.size() || i < b.size(); i++) {
        // Stands for a line this side does not have. It can never equal a real line, because those
        // begin with a type name or with two spaces, and the loop's condition rules out both sides
        // being "(none)" at once; a missing line therefore always counts as a difference.
        const std::string here = i < a.size() ? a[i] : "(none)";
        const std::string there = i < b.size() ? b[i] : "(none)";
        // No leading space means a record line. This comes before the check so that a difference
        // in the record's own size is reported under that record and not under the one before it.
        if (!here.empty() && here[0] != ' ')
            record = here;
        // EXPECT rather than ASSERT, so one run lists every line that moved. If a member grows by
        // 4 bytes, the members behind it usually move as well, and each is reported with both of
        // its offsets.
        EXPECT_EQ(here, there) << "in " << record << " (this tree, then the PC's)";
        // The first two characters tell whether the lists still run in step. Two field lines both
        // start with two spaces and a record whose size changed starts with the same letters, so
        // those differences let the loop go on. If "  b 4" meets "U 4", one side has a field the
        // other lacks, and every later pair would differ for that reason alone. The failure is
        // already recorded above, so leaving the loop does not change the verdict.
        if (here != there && here.substr(0, 2) != there.substr(0, 2))
            break; // the lists are out of step from here on
    }
}
