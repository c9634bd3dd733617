"""Reads the window of a running pellora through AT-SPI, as a screen reader
does, and checks that the window and each control have the role and the name
a reader should say.

Usage: accessibility_check.py PID [SECONDS]
Waits up to SECONDS (30 unless given) for the program with process id PID to
show its window on the accessibility bus. Exit status 0 when every row holds,
1 otherwise (with what was seen).
"""

import sys
import time

import pyatspi

# What a screen reader should say for the window and each control: where the
# control sits (its parent's role), the roles it may have, and its name. Qt
# gives a one-line edit box the role "text" (later versions: "entry").
ROWS = [
    ("the window MainWindow", "application", {"frame"}, "Pellorav1.0  "),
    ("the label 透明标签1", "frame", {"label"}, "手机号码："),
    ("the number box 编辑框1", "frame", {"text", "entry"}, "手机号码："),
    ("the button 按钮1", "frame", {"push button"}, "查询"),
    ("the group box 分组框1", "frame", {"panel", "grouping"}, "日志"),
    ("the log box 编辑框2", "panel", {"text"}, "日志"),
]


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, parent_role, seen):
    """Lists (parent role, role, name, node) for `node` and what is below it."""
    role = node.getRoleName()
    seen.append((parent_role, role, node.name, node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, role, seen)


def tree_of(pid):
    app = find_app(pid)
    if app is None:
        return []
    seen = []
    walk(app, "", seen)
    return seen


def matches(seen, parent_role, roles):
    return [s for s in seen if s[0] == parent_role and s[1] in roles]


def check(seen):
    """Returns the failures of ROWS against the tree `seen`."""
    failures = []
    for what, parent_role, roles, name in ROWS:
        found = matches(seen, parent_role, roles)
        if len(found) != 1:
            failures.append("%s: %d nodes with a role of %s under a %s"
                            % (what, len(found), sorted(roles), parent_role))
        elif found[0][2] != name:
            failures.append("%s: named %r, expected %r" % (what, found[0][2], name))
    # A reader also follows the relation from the number box to its label.
    box = matches(seen, "frame", {"text", "entry"})
    label = matches(seen, "frame", {"label"})
    if len(box) == 1 and len(label) == 1:
        targets = [r.getTarget(i) for r in box[0][3].getRelationSet()
                   if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                   for i in range(r.getNTargets())]
        if not any(t.getRoleName() == "label" and t.name == label[0][2] for t in targets):
            failures.append("the number box 编辑框1: not labelled by the label 透明标签1")
    return failures


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    deadline = time.monotonic() + seconds
    seen, failures = [], ["the program did not appear on the accessibility bus"]
    while True:
        try:
            seen = tree_of(pid)
            # The window's controls appear one by one; the check counts once
            # all of them are there.
            if len(matches(seen, "frame", {"label", "text", "entry", "push button",
                                           "panel", "grouping"})) >= 4:
                failures = check(seen)
                break
        except Exception as error:  # the tree changed while it was read
            failures = ["reading the tree failed: %s" % error]
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    for parent_role, role, name, _ in seen:
        print("  %s > %s %r" % (parent_role or "desktop", role, name))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
