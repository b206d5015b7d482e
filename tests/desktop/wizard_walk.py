"""Walks the updater's real window through its six pages, against the demo update tree.

screen-reader: acts only through AT-SPI, as a screen reader does (the actions Press and
    Toggle), and checks that every control of every page has a name, that the window is a frame
    named after the program, that the banners have names of their own, that the help buttons
    are named for their sections, and that Toggle keeps the section tree consistent; it listens
    to what the program announces: the status log's new lines while it has the focus, no more
    than once a second, and the end of the run; and it sees the focus frame at scale 1.5.
keyboard: acts only with keys typed into the window (xdotool): Return, mnemonics, Space, Tab;
    it watches through AT-SPI which page shows and which control has the focus: on every page
    Tab goes through the page's controls, then Prev, Next and Exit, and stops nowhere else; the
    focus comes back to "What's this?" when its dialog closes; every focused control shows a
    frame at least two pixels wide.
folders: the install directory is checked where it is chosen: a missing default is made with
    "Create this folder", a read-only folder is refused with the reason, a path typed in the
    chooser to a folder that does not exist is made on request; the focus goes on to Next.
sizes: a signed release: each row of the sections page says what will happen and its download
    size from the release, and the line under the tree adds up the ticked sections beside the
    free space of the install folder's disk.
progress: a signed release of which one section is new, served slowly: the line beside the bar
    counts that section alone ("Section 1 of 1"), gives one overall figure (the share of the
    bytes to write) that grows, and the time left; the bar keeps the whole text for a screen
    reader; the run ends with what it did.
failure: the server goes away while a file is fetched: at the end of the run the page lists
    each section that failed with its first cause in plain words and says that the next run
    takes up where this one stopped; the line beside the bar and the bar say how it went, a
    screen reader heard of each failure and of the end, and the closing notes keep the
    IMPORTANT NOTE.
server: a server that takes the version check's request and says nothing: the page says that
    it waits; then one that drops it, then none at all: the unreachable-server box each time,
    with the reason; Retry once the real server is back goes on.

    wizard_walk.py MODE PROGRAM DESKTOP_ENTRY INSTALL_DIR
"""

import os
import re
import socket
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

R = Atspi.Role
S = Atspi.StateType
# What a user can look at or act on; each of them must tell a screen reader its name.
CONTROLS = {R.PUSH_BUTTON, R.CHECK_BOX, R.TEXT, R.PROGRESS_BAR, R.IMAGE, R.SCROLL_BAR,
            R.LABEL, R.RADIO_BUTTON, R.COMBO_BOX, R.LIST, R.TREE, R.SLIDER, R.SPIN_BUTTON}
APP_NAME = "VsthDemoUpdater"


class Failure(Exception):
    pass


def pump():
    """Hands the accessibility events that arrived to their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait(what, predicate, seconds=30.0):
    """Polls until predicate() gives something true, and returns it; fails after `seconds`."""
    end = time.monotonic() + seconds
    gone = None
    while True:
        pump()
        try:
            result = predicate()
        except GLib.GError as error:
            # The window changed under the walk: an object listed a moment ago is gone. The
            # next look finds the tree as it is now.
            result, gone = None, error
        if result:
            return result
        if time.monotonic() > end:
            raise Failure("waited in vain for " + what + (f" (last: {gone})" if gone else ""))
        time.sleep(0.1)


class Window:
    """The updater's process and its accessible tree."""

    def __init__(self, program):
        # The accessibility bus and its registry come up first, so that the program finds
        # them when it starts.
        Atspi.get_desktop(0).get_child_count()
        self.log = open(os.path.join(os.environ["HOME"], "updater.out"), "w+")
        self.process = subprocess.Popen([program], stdout=self.log, stderr=subprocess.STDOUT)
        self.app = wait("the updater on the accessibility bus", self.find_app, 60)
        self.id = wait("the updater's window", self.find_window)

    def find_app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == APP_NAME and \
                    app.get_process_id() == self.process.pid:
                return app
        return None

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid), "--name", "^Vestrahold Demo Updater$"],
                               capture_output=True, text=True)
        # The start-up splash may still be up, under the same title.
        for window in found.stdout.split():
            properties = subprocess.run(["xprop", "-id", window, "WM_CLASS"],
                                        capture_output=True, text=True).stdout
            if "SplashWindow" not in properties:
                return window
        return None

    def output(self):
        self.log.flush()
        with open(self.log.name) as text:
            return text.read()

    def alive(self):
        return self.process.poll() is None

    def nodes(self):
        """Every object of the tree that shows on the screen now, depth first."""
        self.app.clear_cache()
        found = []

        def visit(node):
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is None:
                    continue
                states = child.get_state_set()
                if not (states.contains(S.SHOWING) and states.contains(S.VISIBLE)):
                    continue
                found.append(child)
                visit(child)

        visit(self.app)
        return found

    def find(self, role, name=None):
        for node in self.nodes():
            if node.get_role() == role and (name is None or node.get_name() == name):
                return node
        return None

    def all(self, role):
        return [node for node in self.nodes() if node.get_role() == role]

    def button(self, name):
        return wait("the button " + name, lambda: self.find(R.PUSH_BUTTON, name))

    def focused(self):
        for node in self.nodes():
            if node.get_state_set().contains(S.FOCUSED):
                return node
        return None

    def shows(self, text):
        """Whether a label with this text shows: the pages tell themselves apart by them."""
        return any(node.get_role() == R.LABEL and node.get_name() == text for node in self.nodes())


class Server:
    """The demo server of the walk (nginx, started by desktop_test.sh), and stand-ins for it on
    its address."""

    def __init__(self):
        self.host = os.environ["UPDATER_TEST_HOST"]
        self.silent = None
        self.taken = []

    def run(self, *args):
        subprocess.run([os.environ["DEMO_SERVE"], *args], check=True,
                       stdout=subprocess.DEVNULL)

    def stop(self):
        self.run("stop", os.environ["DEMO_NGINX"])

    def start(self):
        self.run("start", os.environ["DEMO_WWW"], self.host, os.environ["DEMO_NGINX"],
                 os.environ["DEMO_RATE"])

    def listen_silently(self):
        """Takes every connection on the server's address and says nothing."""
        address, port = self.host.rsplit(":", 1)
        self.silent = socket.socket()
        self.silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.silent.bind((address, int(port)))
        self.silent.listen(16)

        def take():
            while True:
                try:
                    self.taken.append(self.silent.accept()[0])
                except OSError:
                    return

        threading.Thread(target=take, daemon=True).start()

    def drop(self):
        """Closes every connection taken, then the address: nothing answers there any more."""
        self.silent.shutdown(socket.SHUT_RDWR)
        self.silent.close()
        for connection in self.taken:
            connection.close()


def enabled(node):
    return node.get_state_set().contains(S.ENABLED)


def checked(node):
    return node.get_state_set().contains(S.CHECKED)


def act(node, action):
    """Carries out an action by its name, as a screen reader does."""
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) == action:
            Atspi.Action.do_action(node, i)
            return
    raise Failure(f"{node.get_name()!r} offers no {action}")


def describe(node):
    path = []
    while node is not None and node.get_role() != R.APPLICATION:
        path.append(f"{node.get_role_name()} {node.get_name()!r}")
        node = node.get_parent()
    return " < ".join(path)


def check_names(window, page):
    nameless = [describe(node) for node in window.nodes()
                if node.get_role() in CONTROLS and not node.get_name().strip()]
    if nameless:
        raise Failure(f"on the {page} page, controls without a name:\n  " + "\n  ".join(nameless))


def wait_for_next(window, seconds=60.0):
    return wait("Next to be enabled", lambda: enabled(window.button("Next")) or None, seconds)


def check_window(window, entry):
    """The window class matches the desktop entry, the window has its own icon and fits."""
    with open(entry) as text:
        wm_class = re.search(r"^StartupWMClass=(.*)$", text.read(), re.M).group(1)
    properties = subprocess.run(["xprop", "-id", window.id, "WM_CLASS", "_NET_WM_ICON"],
                                capture_output=True, text=True).stdout
    classes = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', properties)
    if classes is None or classes.group(2) != wm_class:
        raise Failure(f"the window's class is not {wm_class}: {properties[:200]}")
    if "_NET_WM_ICON(CARDINAL)" not in properties:
        raise Failure("the window has no icon of its own")
    screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                            text=True).stdout.split()
    shape = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", window.id], capture_output=True,
        text=True).stdout.split())
    if int(shape["X"]) + int(shape["WIDTH"]) > int(screen[0]) or \
            int(shape["Y"]) + int(shape["HEIGHT"]) > int(screen[1]):
        raise Failure(f"the window {shape} does not fit the screen {screen}")


def check_in_window(window, node):
    """The control lies inside the window, where the user sees it."""
    frame = window.app.get_child_at_index(0)
    outer = frame.get_extents(Atspi.CoordType.SCREEN)
    inner = node.get_extents(Atspi.CoordType.SCREEN)
    if inner.x < outer.x or inner.y < outer.y or inner.x + inner.width > outer.x + outer.width \
            or inner.y + inner.height > outer.y + outer.height:
        raise Failure(f"{node.get_name()!r} lies outside the window")



class Heard:
    """What the program announces: the text added to the status log and the descriptions of
    labels (the run's status) that change, each with when it arrived."""

    def __init__(self):
        self.inserted = []
        self.described = []
        self.listener = Atspi.EventListener.new(self.take)
        self.listener.register("object:text-changed:insert")
        self.listener.register("object:property-change:accessible-description")

    def take(self, event):
        source = event.source
        name = source.get_name() if source is not None else ""
        if event.type.startswith("object:text-changed:insert") and name == "Status log":
            self.inserted.append((time.monotonic(), str(event.any_data)))
        elif event.type.startswith("object:property-change:accessible-description") and \
                source is not None and source.get_role() == R.LABEL:
            # As a screen reader does: the event names the object, whose description is read.
            source.clear_cache()
            said = source.get_description()
            if not self.described or self.described[-1][1] != said:
                self.described.append((time.monotonic(), said))


def native_ratio(window):
    """Device pixels per pixel of the accessible extents (the scale, where Qt reports logical
    pixels)."""
    frame = window.app.get_child_at_index(0).get_extents(Atspi.CoordType.SCREEN)
    shape = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", window.id], capture_output=True,
        text=True).stdout.split())
    return int(shape["WIDTH"]) / frame.width


def capture(box):
    x, y, width, height = box
    pixels = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                             "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return [pixels[i:i + 3] for i in range(0, len(pixels), 3)]


def settled(box, unlike=None):
    """The pixels of `box` once they differ from `unlike` (when given) and stay the same."""
    end = time.monotonic() + 20
    last = capture(box)
    while time.monotonic() < end:
        time.sleep(0.2)
        now = capture(box)
        if now == last and (unlike is None or now != unlike):
            return now
        last = now
    raise Failure("the control's pixels did not settle")


def check_focus_frame(window, node, away):
    """The focused control shows a frame of one colour, at least two device pixels wide, on
    each side: across the middle of what the focus changes, from each edge inwards, two or more
    pixels of the same colour that were not there without the focus."""
    ratio = native_ratio(window)
    extents = node.get_extents(Atspi.CoordType.SCREEN)
    box = [round(value * ratio) for value in
           (extents.x, extents.y, extents.width, extents.height)]
    width, height = box[2], box[3]
    Atspi.Component.grab_focus(away)
    wait("the focus away", lambda: not node.get_state_set().contains(S.FOCUSED))
    without = settled(box)
    Atspi.Component.grab_focus(node)
    wait("the focus on " + node.get_name(), lambda: node.get_state_set().contains(S.FOCUSED))
    with_focus = settled(box, without)

    # What the focus changed; a control may frame its label only, a check box say.
    changed = [i for i in range(width * height) if with_focus[i] != without[i]]
    if not changed:
        raise Failure(f"{node.get_name()!r} shows no focus")
    top, bottom = changed[0] // width, changed[-1] // width
    left = min(i % width for i in changed)
    right = max(i % width for i in changed)

    def frame_colours(x, y, dx, dy):
        """The colours of the runs of two or more new pixels within the first few from an edge."""
        found, run, colour = set(), 0, None
        for _ in range(max(8, round(6 * ratio))):
            if not (0 <= x < width and 0 <= y < height):
                break
            pixel = with_focus[y * width + x]
            new = pixel != without[y * width + x]
            run = run + 1 if new and pixel == colour else (1 if new else 0)
            colour = pixel if new else None
            if run >= 2:
                found.add(pixel)
            x, y = x + dx, y + dy
        return found

    middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
    sides = [frame_colours(left, middle_y, 1, 0), frame_colours(right, middle_y, -1, 0),
             frame_colours(middle_x, top, 0, 1), frame_colours(middle_x, bottom, 0, -1)]
    if not set.intersection(*sides):
        raise Failure(f"{node.get_name()!r} shows no focus frame of one colour, two pixels or "
                      f"more, on every side")


def check_frame_and_banners(window):
    root = window.app.get_child_at_index(0)
    if root.get_role() != R.FRAME or root.get_name() != "Vestrahold Demo Updater":
        raise Failure(f"the window is a {root.get_role_name()} named {root.get_name()!r}")
    banners = sorted(node.get_name() for node in window.nodes() if "banner" in
                     node.get_name().lower())
    if banners != ["Left banner", "Right banner", "Top banner"]:
        raise Failure(f"the banners are not told apart: {banners}")


def screen_reader(window, entry, install_dir):
    check_window(window, entry)
    subprocess.run(["xdotool", "windowfocus", "--sync", window.id], check=True)
    announced = Heard()
    wait_for_next(window)
    for control in ("Next", "Exit"):
        check_in_window(window, window.button(control))
    check_in_window(window, window.find(R.PROGRESS_BAR))
    check_names(window, "introduction")
    wait("the banners", lambda: len([node for node in window.nodes()
                                     if node.get_role() == R.IMAGE]) >= 3)
    check_frame_and_banners(window)
    check_focus_frame(window, window.button("Next"), window.find(R.TEXT, "Introduction"))

    act(window.button("Next"), "Press")
    wait("the directory page", lambda: window.shows(
        "Press the button to choose a directory to install to."))
    wait_for_next(window)
    check_names(window, "directory")

    act(window.button("Next"), "Press")
    wait("the options page", lambda: window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    check_names(window, "options")
    option = window.find(R.CHECK_BOX, "Say Yes To All")
    if "Checking this box" not in option.get_description():
        raise Failure("the option's explanation does not describe its box")

    act(window.button("Next"), "Press")
    wait("the selection page", lambda: not window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    parent = wait("the section rows", lambda: window.find(R.CHECK_BOX, "Vestrahold Demo"))
    child = window.find(R.CHECK_BOX, "Music and sounds")
    check_names(window, "selection")
    # The row's place in the tree, then what installing it comes to (no sizes: unsigned).
    if child.get_description() != "Level 2, in Vestrahold Demo; new":
        raise Failure(f"the row tells no level and plan: {child.get_description()!r}")
    boxes = [node.get_name() for node in window.all(R.CHECK_BOX)
             if node.get_description().startswith("Level")]
    helps = [node.get_name() for node in window.all(R.PUSH_BUTTON)
             if node.get_name().startswith("What's this?")]
    if sorted(helps) != sorted("What's this? " + name for name in boxes) or \
            len(set(helps)) != len(helps):
        raise Failure(f"the help buttons are not named for their sections: {helps}")
    if not (checked(parent) and checked(child)):
        raise Failure("the sections do not start ticked")

    # Toggle on a parent unticks its children; on a child under an unticked parent it is
    # undone; the rules are those of a click.
    act(parent, "Toggle")
    wait("the parent and its child unticked",
         lambda: not checked(window.find(R.CHECK_BOX, "Vestrahold Demo")) and
         not checked(window.find(R.CHECK_BOX, "Music and sounds")))
    heard = window.output().count("\nMusic and sounds\n")
    act(child, "Toggle")
    wait("the child's Toggle to reach the page",
         lambda: window.output().count("\nMusic and sounds\n") > heard)
    if checked(window.find(R.CHECK_BOX, "Music and sounds")):
        raise Failure("a child was ticked under an unticked parent")
    act(window.find(R.CHECK_BOX, "Vestrahold Demo"), "Toggle")
    act(window.find(R.CHECK_BOX, "Music and sounds"), "Toggle")
    wait("both ticked again", lambda: checked(window.find(R.CHECK_BOX, "Vestrahold Demo")) and
         checked(window.find(R.CHECK_BOX, "Music and sounds")))

    started = time.monotonic()
    act(window.button("Next"), "Press")
    wait("the installation", lambda: window.find(R.TEXT, "Status log"))
    # Next went off: the focus is in the status log, which tells of its new lines.
    wait("the focus in the status log", lambda: window.find(R.TEXT, "Status log")
         .get_state_set().contains(S.FOCUSED))
    wait_for_next(window, 180)
    status = window.find(R.TEXT, "Status log")
    if status is None or "Install Finished." not in status.get_text(0, -1):
        raise Failure("the status log is not there, or does not end the run")
    # The studio ticks three of the five sections.
    wait("the whole run beside the bar", lambda: any(
        re.fullmatch(r"Section 3 of 3, [0-9.]+ [KM]B written", node.get_name())
        for node in window.all(R.LABEL)))
    wait("the end of the run announced", lambda: any(
        re.fullmatch(r"Install finished: 3 of 3 sections installed, [0-9.]+ [KM]B written", text)
        for _, text in announced.described))
    told = wait("the last lines of the log announced", lambda: "Install Finished.\n" in
                "".join(text for _, text in announced.inserted) and announced.inserted)
    # Every announcement was made during the run, at most one a second.
    if len(told) > time.monotonic() - started + 1:
        raise Failure(f"{len(told)} announcements of the status log in "
                      f"{time.monotonic() - started:.1f} s")
    if len(told) < 2 or "Starting section: Music and sounds\n" not in "".join(
            text for _, text in told):
        raise Failure(f"the status log's lines were not announced as they came: {told}")
    check_names(window, "installation")

    act(window.button("Next"), "Press")
    wait("the closing notes", lambda: window.find(R.TEXT, "Installation notes"))
    wait("the notes' last sentence", lambda: "re-read this information" in
         window.find(R.TEXT, "Installation notes").get_text(0, -1))
    check_names(window, "closing")
    if window.button("Exit").get_state_set().contains(S.FOCUSED):
        raise Failure("the focus went to Exit")
    if not os.path.exists(os.path.join(install_dir, "VsthDemo.txt")):
        raise Failure("the demo was not installed")
    act(window.button("Exit"), "Press")


def alert(window, text):
    """The message box that shows `text`, and the box's text."""
    for node in window.nodes():
        if node.get_role() == R.LABEL and text in node.get_name():
            box = node
            while box is not None and box.get_role() not in (R.ALERT, R.DIALOG):
                box = box.get_parent()
            if box is not None:
                return box, node.get_name()
    return None


def box_buttons(box):
    found = []

    def visit(node):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            if child.get_role() == R.PUSH_BUTTON:
                found.append(child)
            visit(child)

    visit(box)
    return {button.get_name(): button for button in found}


def unreachable_server(window, server):
    wait_for_next(window)
    act(window.button("Next"), "Press")
    wait("the directory page", lambda: window.shows(
        "Press the button to choose a directory to install to."))
    wait_for_next(window)
    act(window.button("Next"), "Press")

    # The request is taken and not answered: after a second the page says that it waits, and
    # the bar shows that work goes on.
    wait("the wait for the server", lambda: window.shows("Contacting the update server\u2026"))
    bar = window.find(R.PROGRESS_BAR)
    if Atspi.Value.get_maximum_value(bar) != 0:
        raise Failure("the bar does not show that the page is busy")
    if enabled(window.button("Next")) or enabled(window.button("Prev")):
        raise Failure("Prev or Next is enabled while the page waits")

    def expect_box(reason):
        said = f"The update server cannot be reached: {reason}."
        box, text = wait(f"the unreachable-server box saying {reason}",
                         lambda: alert(window, said))
        if not text.startswith(said):
            raise Failure(f"the box does not start with why: {text!r}")
        buttons = box_buttons(box)
        if set(buttons) != {"Retry", "Exit"}:
            raise Failure(f"the box offers {sorted(buttons)}, not Retry and Exit")
        return buttons

    # The server drops the request unanswered, then is gone altogether.
    server.drop()
    buttons = expect_box("the connection was lost")
    if window.find(R.LABEL, "This Installer is outdated, and you can not continue with an "
                   "outdated version."):
        raise Failure("the outdated question shows for a server that did not answer")
    # Retry asks again, and finds nothing there now.
    act(buttons["Retry"], "Press")
    buttons = expect_box("the connection was refused")

    # Back: Retry goes on to the options as if nothing had happened.
    server.start()
    act(buttons["Retry"], "Press")
    wait("the options page", lambda: window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    if alert(window, "cannot be reached"):
        raise Failure("the box stayed after the server came back")
    if window.shows("Contacting the update server\u2026"):
        raise Failure("the page still says that it waits")
    act(window.button("Exit"), "Press")


def chooser(window):
    """The directory chooser, once it is up and has the keyboard."""
    return wait("the directory chooser", lambda: window.find(R.DIALOG, "Find Directory"))


def choose_typed(window, path):
    """Opens the chooser from the focused directory button with Space and types `path`."""
    if not focus_is(window, R.PUSH_BUTTON, current_dir_button(window).get_name()):
        raise Failure("the directory button does not have the focus")
    keys(window, "space")
    chooser(window)
    # The name field has the focus when the chooser opens.
    subprocess.run(["xdotool", "type", "--delay", "20", path], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)


def current_dir_button(window):
    for node in window.all(R.PUSH_BUTTON):
        if node.get_description() == "The install directory: choose another":
            return node
    raise Failure("the directory button is not there")


def problem_line(window, text):
    return any(node.get_role() == R.LABEL and node.get_name().startswith(text)
               for node in window.nodes())


def folders(window, install_dir):
    subprocess.run(["xdotool", "windowfocus", "--sync", window.id], check=True)
    wait_for_next(window)
    keys(window, "Return")
    wait("the directory page", lambda: window.shows(
        "Press the button to choose a directory to install to."))

    # A new player's default folder does not exist: the page says so and makes it.
    wait("the missing folder named", lambda: window.shows("This folder does not exist yet."))
    if enabled(window.button("Next")):
        raise Failure("Next is enabled for a folder that does not exist")
    create = window.button("Create this folder")
    act(create, "Press")
    wait("the folder made", lambda: os.path.isdir(install_dir))
    wait_for_next(window)
    wait("the focus on Next after the folder was made",
         lambda: focus_is(window, R.PUSH_BUTTON, "Next"))
    if window.shows("This folder does not exist yet.") or \
            window.find(R.PUSH_BUTTON, "Create this folder"):
        raise Failure("the page still offers to make a folder that exists")

    # A folder that refuses writes, typed into the chooser: refused, with why.
    Atspi.Component.grab_focus(current_dir_button(window))
    wait("the focus on the directory button",
         lambda: focus_is(window, R.PUSH_BUTTON, current_dir_button(window).get_name()))
    readonly = os.environ["READONLY_DIR"]
    choose_typed(window, readonly)
    wait("the read-only folder chosen",
         lambda: current_dir_button(window).get_name().rstrip("/") == readonly)
    wait("the refusal with why", lambda: problem_line(
        window, "This folder cannot be used: it cannot be written: "))
    if enabled(window.button("Next")):
        raise Failure("Next is enabled for a folder that cannot be written")
    wait("the focus back on the directory button",
         lambda: focus_is(window, R.PUSH_BUTTON, current_dir_button(window).get_name()))

    # A path to a folder that does not exist yet, typed into the chooser: made on request.
    wanted = os.path.join(os.environ["HOME"], "Games", "Typed")
    choose_typed(window, wanted)
    box, text = wait("the offer to make the folder",
                     lambda: alert(window, "does not exist yet. Create this folder?"))
    if wanted not in text:
        raise Failure(f"the offer names another folder: {text!r}")
    subprocess.run(["xdotool", "key", "Return"], check=True)
    wait("the typed folder made and chosen", lambda: os.path.isdir(wanted) and
         current_dir_button(window).get_name() == wanted + "/")
    wait_for_next(window)
    wait("the focus on Next after the choice", lambda: focus_is(window, R.PUSH_BUTTON, "Next"))
    # Return goes on; it does not open the chooser again.
    keys(window, "Return")
    wait("the options page", lambda: window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    keys(window, "alt+x")


def size_text(count):
    """A number of bytes as the updater writes it: "512 B", "1.50 KB", "12.3 MB"."""
    if count < 1024:
        return f"{count} B"
    value, units = count / 1024, ["KB", "MB", "GB", "TB", "PB"]
    unit = 0
    while value >= 999.5 and unit + 1 < len(units):
        value /= 1024
        unit += 1
    decimals = 2 if value < 9.995 else 1 if value < 99.95 else 0
    return f"{value:.{decimals}f} {units[unit]}"


def released_sizes(entries=False):
    """The sizes that the signed release lists, by path under the server's folder; with
    `entries`, each archive's as the sum of its entries."""
    tree = os.path.join(os.environ["DEMO_WWW"], "qzr/downloads_public/updater")
    sizes = {}
    archive = None
    with open(os.path.join(tree, "release.manifest")) as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split(" ", 3)
            if fields[0] == "file":
                archive = fields[3]
                sizes[archive] = 0 if entries and archive.endswith(".zip") else int(fields[1])
            elif fields[0] == "entry" and entries:
                sizes[archive] += int(fields[1])
    return sizes


def go_to_sections(window):
    wait_for_next(window)
    act(window.button("Next"), "Press")
    wait("the directory page", lambda: window.shows(
        "Press the button to choose a directory to install to."))
    wait_for_next(window)
    act(window.button("Next"), "Press")
    wait("the options page", lambda: window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    act(window.button("Next"), "Press")
    wait("the selection page", lambda: not window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    return wait("the section rows", lambda: window.find(R.CHECK_BOX, "Vestrahold Demo"))


def sizes(window):
    go_to_sections(window)
    listed = released_sizes()
    files = {
        "Vestrahold Demo": ["files/game/VsthDemo.txt", "files/game/settings.ini",
                            "files/game/changes_1.0.txt", "files/maps/maps.zip"],
        "Music and sounds": ["files/sound/soundbank.bin", "files/sound/music.zip"],
        "High-resolution textures": ["files/textures/textures_hd.zip"],
        "Patch 1.01": ["files/patch101/settings.ini", "files/patch101/changes_1.01.txt"],
        "Map editor preview": ["files/editor/editor.zip"],
    }
    download = {name: sum(listed[path] for path in paths) for name, paths in files.items()}
    for name, size in download.items():
        box = window.find(R.CHECK_BOX, name)
        said = f"new, {size_text(size)}"
        if not box.get_description().endswith("; " + said):
            raise Failure(f"the row of {name} does not say {said!r}: {box.get_description()!r}")
        if not window.find(R.LABEL, said):
            raise Failure(f"the row of {name} does not show {said!r}")

    def total_line():
        for node in window.all(R.LABEL):
            if node.get_name().startswith(("Ticked:", "Nothing ticked")):
                return node.get_name()
        return None

    def expect_total(ticked):
        size = size_text(sum(download[name] for name in ticked))
        count = f"{len(ticked)} section{'s' if len(ticked) != 1 else ''}"
        said = f"Ticked: {count} to install, {size} to download, "
        line = wait(f"the total of {ticked}", lambda: (total_line() or "").startswith(said) and
                    total_line())
        if " on disk. Free on the install folder's disk: " not in line:
            raise Failure(f"the total does not stand beside the free space: {line!r}")

    # The studio leaves the textures and the editor unticked.
    expect_total(["Vestrahold Demo", "Music and sounds", "Patch 1.01"])
    act(window.find(R.CHECK_BOX, "Music and sounds"), "Toggle")
    expect_total(["Vestrahold Demo", "Patch 1.01"])
    act(window.find(R.CHECK_BOX, "Map editor preview"), "Toggle")
    expect_total(["Vestrahold Demo", "Patch 1.01", "Map editor preview"])
    if any(node.get_name().startswith("Not enough free space") for node in window.all(R.LABEL)):
        raise Failure("the demo does not fit, says the page")
    act(window.button("Exit"), "Press")


def progress(window, install_dir):
    # Everything the studio ticks is installed but the music: one section is new.
    os.makedirs(os.path.join(install_dir, "Installer"), exist_ok=True)
    with open(os.path.join(install_dir, "Installer", "installedversions.txt"), "w",
              newline="\r\n") as records:
        records.write("NAME\nVestrahold Demo\nVERSION\n1.0\nNAME\nPatch 1.01\nVERSION\n1.01\n")
    go_to_sections(window)
    music = window.find(R.CHECK_BOX, "Music and sounds")
    if not music.get_description().startswith("Level 2, in Vestrahold Demo; new, "):
        raise Failure(f"the music is not new: {music.get_description()!r}")
    written = released_sizes(entries=True)
    total = size_text(written["files/sound/soundbank.bin"] + written["files/sound/music.zip"])

    act(window.button("Next"), "Press")
    wait("the installation", lambda: window.find(R.TEXT, "Status log"))
    shares, lines = [], set()
    running = re.compile(r"Section 1 of 1, (\d+)% of " + re.escape(total) +
                         r"(, [0-9.]+ [KMG]?B/s(, about \d+ (s|min) left)?)?")
    finished = re.compile(r"Section 1 of 1, [0-9.]+ [KMG]?B written")
    while not enabled(window.button("Next")):
        for node in window.all(R.LABEL):
            line = node.get_name()
            if line.startswith(("Section", "0 B")) and not finished.fullmatch(line):
                if not running.fullmatch(line):
                    raise Failure(f"the line beside the bar says {line!r}")
                shares.append(int(running.fullmatch(line).group(1)))
                lines.add(line)
        bar = window.find(R.PROGRESS_BAR)
        said = bar.get_description() if bar else ""
        if said.startswith("Downloading: ") and install_dir not in said:
            raise Failure(f"the bar's text for a screen reader is not whole: {said!r}")
        time.sleep(0.1)
    if not shares or shares != sorted(shares) or shares[-1] == 0:
        raise Failure(f"the overall figure did not grow: {shares}")
    if not any(line.endswith(" left") for line in lines):
        raise Failure(f"no time left was told: {sorted(lines)}")
    wait("the end of the run beside the bar",
         lambda: any(finished.fullmatch(node.get_name()) for node in window.all(R.LABEL)))
    act(window.button("Next"), "Press")
    wait("the closing notes", lambda: window.find(R.TEXT, "Installation notes"))
    act(window.button("Exit"), "Press")


def failed_run(window, server):
    announced = Heard()
    go_to_sections(window)
    act(window.button("Next"), "Press")
    wait("the installation", lambda: window.find(R.TEXT, "Status log"))

    def bar_says(text):
        bar = window.find(R.PROGRESS_BAR)
        return bar is not None and text in bar.get_description()

    # The sound bank takes a few seconds at the server's pace: the server goes in the middle.
    wait("the sound bank under way", lambda: bar_says("soundbank.bin"))
    server.stop()
    wait_for_next(window, 180)

    def summary():
        for node in window.all(R.LABEL):
            if "not installed:" in node.get_name():
                return node.get_name()
        return None

    lines = wait("the failures listed", summary).split("\n")
    expected = [r"2 sections were not installed:",
                r"\u2022 Music and sounds \u2014 Data/Sound/soundbank\.bin: the connection was "
                r"(lost|refused)",
                r"\u2022 Patch 1\.01 \u2014 settings\.ini: the connection was refused",
                r"The next run takes up where this one stopped\. The error log "
                r"\(Installer/installer_error\.log\.txt\) keeps the details\."]
    if len(lines) != len(expected) or not all(
            re.fullmatch(pattern, line) for pattern, line in zip(expected, lines)):
        raise Failure(f"the failures are not listed in plain words: {lines!r}")
    if not bar_says("Install finished with errors: see the notes."):
        raise Failure("the bar does not say that the run had errors")
    if not any(re.fullmatch(r"Section 3 of 3, [0-9.]+ [KM]?B written, 2 failed",
                            node.get_name()) for node in window.all(R.LABEL)):
        raise Failure("the line beside the bar does not say how the run went")
    # A screen reader heard of each failure as it happened, and of the end.
    said = wait("the failures and the end announced", lambda: [
        text for _, text in announced.described if "failed" in text or "finished" in text]
        if any(text.startswith("Install finished") for _, text in announced.described) else None)
    expected = [r"Music and sounds failed: Data/Sound/soundbank\.bin: the connection was "
                r"(lost|refused)",
                r"Patch 1\.01 failed: settings\.ini: the connection was refused",
                r"Install finished: 1 of 3 sections installed, 2 failed, [0-9.]+ [KM]?B written"]
    if len(said) != len(expected) or not all(
            re.fullmatch(pattern, text) for pattern, text in zip(expected, said)):
        raise Failure(f"the failures were not announced as they happened: {said!r}")
    act(window.button("Next"), "Press")
    wait("the closing notes with the IMPORTANT NOTE", lambda: window.find(
        R.TEXT, "Installation notes") and "IMPORTANT NOTE: There was an error while installing "
        "this section." in window.find(R.TEXT, "Installation notes").get_text(0, -1))
    act(window.button("Exit"), "Press")


def keys(window, *names):
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--window", window.id, *names],
                   check=True)


def focus_is(window, role, name):
    node = window.focused()
    return node is not None and node.get_role() == role and node.get_name() == name


def check_tab_order(window, page, controls):
    """Tab goes through the page's `controls` ((role, name) in order), then the enabled ones of
    Prev, Next and Exit, and round again, stopping nowhere else."""
    expected = controls + [(R.PUSH_BUTTON, name) for name in ("Prev", "Next", "Exit")
                           if enabled(window.button(name))]

    def where():
        node = window.focused()
        return (node.get_role(), node.get_name()) if node is not None else None

    seen = [wait(f"a focus on the {page} page", where)]
    for _ in range(len(expected)):
        before = seen[-1]
        keys(window, "Tab")
        seen.append(wait(f"Tab to move on from {before} on the {page} page",
                         lambda before=before: where() != before and where()))
    if seen[0] not in expected or seen[-1] != seen[0]:
        raise Failure(f"Tab on the {page} page went {seen}, not round {expected}")
    start = expected.index(seen[0])
    if seen[:-1] != expected[start:] + expected[:start]:
        raise Failure(f"Tab on the {page} page went {seen[:-1]}, not round {expected}")


def keyboard(window, entry, install_dir):
    del entry
    subprocess.run(["xdotool", "windowfocus", "--sync", window.id], check=True)
    wait_for_next(window)
    wait("the focus on Next", lambda: focus_is(window, R.PUSH_BUTTON, "Next"))
    check_frame_and_banners(window)
    check_tab_order(window, "introduction", [(R.TEXT, "Introduction")])
    check_focus_frame(window, window.button("Next"), window.find(R.TEXT, "Introduction"))

    keys(window, "Return")
    wait("the directory page by Return", lambda: window.shows(
        "Press the button to choose a directory to install to."))
    keys(window, "alt+p")
    wait("the introduction by Alt+P", lambda: window.find(R.TEXT, "Introduction"))
    keys(window, "alt+n")
    wait("the directory page by Alt+N", lambda: window.shows(
        "Press the button to choose a directory to install to."))
    wait_for_next(window)
    directory = current_dir_button(window)
    check_tab_order(window, "directory", [(R.PUSH_BUTTON, directory.get_name())])
    check_focus_frame(window, directory, window.button("Next"))
    Atspi.Component.grab_focus(window.button("Next"))
    wait("the focus on Next", lambda: focus_is(window, R.PUSH_BUTTON, "Next"))

    keys(window, "Return")
    wait("the options page", lambda: window.find(R.CHECK_BOX, "Say Yes To All"))
    wait_for_next(window)
    wait("the focus back on Next after the page's work",
         lambda: focus_is(window, R.PUSH_BUTTON, "Next"))
    check_tab_order(window, "options", [
        (R.CHECK_BOX, "Update Installed Sections Only"),
        (R.TEXT, "Explanation: Update Installed Sections Only"),
        (R.CHECK_BOX, "Say Yes To All"), (R.TEXT, "Explanation: Say Yes To All")])
    check_focus_frame(window, window.find(R.CHECK_BOX, "Say Yes To All"), window.button("Next"))
    keys(window, "alt+i")
    wait("Update Installed Sections Only ticked by Alt+I",
         lambda: checked(window.find(R.CHECK_BOX, "Update Installed Sections Only")))
    keys(window, "space")
    wait("it unticked again by Space",
         lambda: not checked(window.find(R.CHECK_BOX, "Update Installed Sections Only")))
    # Return on a check box goes on, as Next.
    keys(window, "Return")
    wait("the section rows", lambda: window.find(R.CHECK_BOX, "Vestrahold Demo"))
    wait_for_next(window)
    wait("the focus back on Next after the page's work",
         lambda: focus_is(window, R.PUSH_BUTTON, "Next"))
    rows = []
    for name in ("Vestrahold Demo", "Music and sounds", "High-resolution textures",
                 "Patch 1.01", "Map editor preview"):
        rows += [(R.CHECK_BOX, name), (R.PUSH_BUTTON, "What's this? " + name)]
    check_tab_order(window, "sections", rows)
    # The focus comes back to the button that opened the description.
    help_button = window.find(R.PUSH_BUTTON, "What's this? Music and sounds")
    check_focus_frame(window, help_button, window.find(R.CHECK_BOX, "Music and sounds"))
    keys(window, "space")
    wait("the description", lambda: any(
        node.get_role() == R.LABEL and node.get_name().startswith(
            "Description of Music and sounds:") for node in window.nodes()))
    subprocess.run(["xdotool", "key", "Return"], check=True)
    wait("the focus back on What's this? after the description",
         lambda: focus_is(window, R.PUSH_BUTTON, "What's this? Music and sounds"))
    Atspi.Component.grab_focus(window.button("Next"))
    wait("the focus on Next", lambda: focus_is(window, R.PUSH_BUTTON, "Next"))

    keys(window, "Return")
    wait("the installation", lambda: window.find(R.TEXT, "Status log"))
    # Next went off while it had the focus: Space must not reach Exit.
    wait("the focus off Exit", lambda: window.focused() is not None and
         not focus_is(window, R.PUSH_BUTTON, "Exit"))
    keys(window, "space")
    wait_for_next(window, 180)
    if not window.alive():
        raise Failure("Space after Next ended the program")
    check_tab_order(window, "installation", [(R.TEXT, "Status log")])

    Atspi.Component.grab_focus(window.button("Next"))
    wait("the focus on Next", lambda: focus_is(window, R.PUSH_BUTTON, "Next"))
    keys(window, "Return")
    wait("the closing notes", lambda: window.find(R.TEXT, "Installation notes"))
    wait("the focus in the page", lambda: focus_is(window, R.TEXT, "Installation notes"))
    wait("the notes' last sentence", lambda: "re-read this information" in
         window.find(R.TEXT, "Installation notes").get_text(0, -1))
    check_tab_order(window, "closing", [(R.TEXT, "Installation notes")])
    Atspi.Component.grab_focus(window.find(R.TEXT, "Installation notes"))
    wait("the focus in the page", lambda: focus_is(window, R.TEXT, "Installation notes"))
    keys(window, "space", "Return")
    time.sleep(1)
    if not window.alive():
        raise Failure("a key on the closing page ended the program")
    if not os.path.exists(os.path.join(install_dir, "VsthDemo.txt")):
        raise Failure("the demo was not installed")
    keys(window, "alt+x")


def main():
    mode, program, entry, install_dir = sys.argv[1:5]
    server = Server()
    if mode == "server":
        server.stop()
        server.listen_silently()
    if mode == "folders":
        os.rmdir(install_dir)
    window = Window(program)
    try:
        walks = {
            "screen-reader": lambda: screen_reader(window, entry, install_dir),
            "keyboard": lambda: keyboard(window, entry, install_dir),
            "server": lambda: unreachable_server(window, server),
            "folders": lambda: folders(window, install_dir),
            "sizes": lambda: sizes(window),
            "progress": lambda: progress(window, install_dir),
            "failure": lambda: failed_run(window, server),
        }
        walks[mode]()
        status = window.process.wait(timeout=10)
        if status != 0:
            raise Failure(f"Exit ended the program with status {status}")
    except Failure as failure:
        print("FAIL:", failure)
        print("The updater's output:\n" + window.output())
        if window.alive():
            window.process.kill()
        return 1
    print("passed:", mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
