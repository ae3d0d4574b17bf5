// What the security-daemon client needs from the network-service clients: the TFTP fetch.
#pragma once

/* Fetches remoteFile into localPath through the TFTP client; with wait, the TFTP status goes to
 * *status (-1 until a reply is read). Returns 0 or -1. */
int NETC_getFileUsingTftp(const char *remoteFile, const char *localPath, int wait, int value1, int value2,
                          int *status);
