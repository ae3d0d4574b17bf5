/*
 * The gui program's clients of two outside network processes: the network daemon (DHCP commands
 * on its System V queue) and the TFTP client process (file fetches over a Unix datagram socket).
 * Every call is synchronous and runs on the caller's thread.
 */
#pragma once

/* The network processes' queues, by index into their table (key: ftok("/tmp", 'a' + index)). */
enum NetcQueueIndex {
    NETC_DHCP_PROC_MESSAGE_QUE = 0,
    NETC_DHCP_GET_MESSAGE_QUE = 1,
    NETC_DHCP_RET_MESSAGE_QUE = 2,
    NETC_CLRTFTP_RET_MESSAGE_QUE = 3,
    NETC_INETD_MESSAGE_QUE = 4,
    NETC_TFTP_MESSAGE_QUE = 5,
    NETC_TFTP_RSP_QUE = 6,
    NETC_VQN_RSP_QUE = 7,
    NETC_VQN_MESSAGE_QUE = 8,
    NETC_DNS_PROC_MESSAGE_QUE = 9,
    NETC_DNS_QUERY_MESSAGE_QUE = 10,
    NETC_PING_RSP_QUE = 11,
    NETC_QUEUE_COUNT = 12,
};

/* Queue lookup: 0 with the id of the existing queue, else the errno of ftok or msgget (EINVAL for
 * an index outside the table). The label names the caller in the log lines. */
int NETC_getMsgQueue(const char *label, int index, int *id);
/* The same, creating the queue (permissions 0777) when it does not exist. */
int NETC_createMsgQueue(const char *label, int index, int *id);
/* Removes the queue when it exists. */
void destroyIPCID(const char *label, int index);

/* Asks the network daemon to clear its DHCP information: 0 when the command was handed to the
 * queue, else the errno of the queue lookup. */
int cleardhcpinfo();
int NETC_clearDhcpInfo();
/* Asks the network daemon to acquire an address by DHCP: 0 after the send attempt, else the errno
 * of the queue lookup. */
int acquierIp();

/* The TFTP status texts, indexed by status 0 to 23 (null for any other value). */
const char *NETC_tftpStatusText(int status);
enum {
    NETC_TFTP_STATUS_COUNT = 24,
    NETC_TFTP_EXITING = 100, /* the TFTP client process is going away */
};

/* Asks the TFTP client to fetch `remoteFile` into `localPath` (a handset path). With wait 1 it
 * waits for the status reply; the TFTP status goes to *status (-1 until a reply is read). Returns
 * 0 once the request went out (also when the download failed), -1 when the request or its reply
 * could not be carried. Requests of one process take turns. */
int GetFileUsingTFTPWithPriority(const char *remoteFile, const char *localPath, int wait, int value1,
                                 int value2, int priority, int *status);
/* The same with the calling process's own scheduling priority. */
int NETC_getFileUsingTftp(const char *remoteFile, const char *localPath, int wait, int value1, int value2,
                          int *status);
/* Closes the socket when it is not 0 and removes the (handset) path when one is given. */
void NETC_closeTftpChannel(int socket, const char *path);
