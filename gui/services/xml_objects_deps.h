/*
 * What the XML objects ask of the XML-services application and the execute objects and internal
 * URIs (their modules declare these once they land; xml_services_seam.cpp stands in until then).
 */
#pragma once

struct DynString;

/* The end of every displayable object: the page's soft keys or, without any, the default soft-key
 * function's card; the hook keys and a directory's Save key. */
void XSVC_finishSoftKeys(void (*defaultKeys)());
/* The title icon escape chosen by XSVC_shared().titleIconKind becomes the string. */
void XSVC_setTitleIcon(DynString *string);
/* UTF-8 text into the active code page, at most size bytes with the terminator. */
void XSVC_utf8ToCodePage(char *destination, const char *text, int size);
/* Empties the two soft-key texts the application stores. */
void XSVC_clearStoredSoftKeys();
/* Pages held in the page history, and the title of its first page ("" when none). */
int XSVC_pageHistoryDepth();
const char *XSVC_firstHistoryTitle();
/* The two marks of the page being shown: the voice-mail page; the first page of the services URL. */
int XSVC_isVoicemailPage();
int XSVC_isFirstServicesPage();
/* Entry index of the services list to offer on the first services page (only when provisioned so):
 * 1 with its label and target (the program name when *program is set, else its URL with the
 * device name substituted), 0 when there is no such entry. */
int XSVC_serviceMenuEntry(int index, char *label, int labelSize, char *target, int targetSize, int *program);
