// How many fork() calls lie between this process and the one that loaded
// ZR_BaseKit: 0 there, one more in each child made by fork() (counted by a
// pthread_atfork handler in the child). An object that holds what a child
// shares with its parent, a connected socket or a count of the parent's
// threads, notes the generation it was made in; a different generation now
// means the object was inherited: its threads do not exist here, and its
// socket is the parent's link too.
#pragma once

int ZR_ForkGeneration();
