"""File helpers shared by the resource generators."""
import os


def write_if_changed(path, data):
    """Writes data to path through a temporary file, and leaves an identical file untouched so that
    the build does not redo what depends on it."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
