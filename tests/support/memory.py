"""Memory of a process and everything it started, as the kernel accounts it.

Proportional set size (PSS) counts a page shared by N processes as 1/N in each, so the
sum over a process tree counts shared libraries and shared memory once; resident set size
would count them in every process that maps them."""

import os


def process_tree(pid):
    """`pid` and all its descendants that are still running."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, stack = [], [pid]
    while stack:
        current = stack.pop()
        found.append(current)
        stack.extend(children.get(current, []))
    return found


def pss_kib(pid):
    """PSS of one process in KiB; 0 when it has ended."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def tree_pss_kib(pid):
    return sum(pss_kib(member) for member in process_tree(pid))


def tree_pss_by_process(pid):
    """{process name: PSS in KiB} over the tree, processes of one name added up."""
    by_name = {}
    for member in process_tree(pid):
        name = process_name(member)
        by_name[name] = by_name.get(name, 0) + pss_kib(member)
    return by_name


def tree_cpu_seconds(pid):
    """User and system CPU time used so far by the tree's running processes."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for member in process_tree(pid):
        try:
            with open(f"/proc/{member}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return total / ticks
