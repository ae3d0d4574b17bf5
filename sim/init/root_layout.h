// The folders and device files of a fresh sandbox root.
#pragma once
#include <string>

/* Creates the handset's folders and the stand-in devices under root. Returns 0, or -1 with a
 * message on standard error. */
int kyru_layout_root(const std::string &root);

/* The platform's command-line tools that handset processes start, each a copy of the recording
 * stub (sim/tools/tool_stub.cpp) under its path in the root; a tool already there is kept.
 * Returns 0, or -1 with a message on standard error. */
int kyru_layout_tools(const std::string &root, const std::string &stub);

/* The handset keeps /var/tmp in RAM: a tmpfs over root/var/tmp (made when missing) in the caller's
 * mount namespace, unless it is on a tmpfs already. Only for a mount namespace of the sandbox's own,
 * never the PC's. Returns 0, or -1 with a message on standard error. */
int kyru_mount_ram_folder(const std::string &root);

/* Takes that tmpfs away, with what it holds, when root/var/tmp is a mount of its own in the caller's
 * mount namespace; nothing otherwise. */
void kyru_unmount_ram_folder(const std::string &root);

/* The sandbox's init marks the environment of what it starts with its mount namespace. True when
 * the caller runs in that namespace: a mount made there stays inside the sandbox. */
void kyru_mark_sandbox_mounts();
bool kyru_in_sandbox_mounts();
