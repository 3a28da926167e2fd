// How many fork() calls lie between this process and the one that loaded
// ZR_BaseKit: 0 there, one more in each child made by fork() (counted by a
// pthread_atfork handler in the child). An object that holds what a child
// shares with its parent, a connected socket or a count of the parent's
// threads, notes the generation it was made in; a different generation now
// means the object was inherited: its threads do not exist here, and its
// socket is the parent's link too.
#pragma once

int ZR_ForkGeneration();

// An object with locks that a child made by fork() must find usable: a lock
// held at the fork by another thread of the parent stays held for good in
// the child, which has no such thread. Added objects are called around every
// fork(): BeforeFork in the forking thread before it (takes the locks that
// are held briefly, so the data they guard is whole in the child; a lock
// held for long is left alone, or every fork would wait for it),
// AfterForkInParent after it in the parent (lets go of them), and
// AfterForkInChild in the child while it has one thread alone (makes the
// locks anew, free: one the forking thread took cannot be given back there
// where it runs under another thread id). A final class adds itself when it
// is made and removes itself first when it is destroyed, so no call meets a
// part of it that is not made yet or gone.
class CForkAware {
public:
    virtual void BeforeFork() = 0;
    virtual void AfterForkInParent() = 0;
    virtual void AfterForkInChild() = 0;

protected:
    CForkAware() = default;
    ~CForkAware() = default;
};

// Adds object to the objects called around every fork (not twice).
void ZR_AddForkAware(CForkAware* object);
// Removes object; once this returns, no fork calls it any more.
void ZR_RemoveForkAware(CForkAware* object);
