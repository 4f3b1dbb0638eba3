"""Binary PPM (P6, 8-bit) screenshots of the user-interface tests."""


def read_ppm(path):
    """Width, height and the RGB bytes of a P6 file."""
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    return int(parts[1]), int(parts[2]), data[pos + 1:]
