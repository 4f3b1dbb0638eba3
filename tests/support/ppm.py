"""Binary PPM (P6, 8-bit) screenshots of the user-interface tests."""


def read_ppm(path):
    """Width, height and the RGB bytes of a P6 file."""
    data = open(path, "rb").read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    return int(parts[1]), int(parts[2]), data[pos + 1:]


def read_ppm_bytes(path):
    """The P6 file as a uint8 array of rows x columns x RGB."""
    import numpy as np
    w, h, data = read_ppm(path)
    return np.frombuffer(data[:w * h * 3], np.uint8).reshape(h, w, 3)


def read_ppm_image(path):
    """The P6 file as an int array of rows x columns x RGB."""
    return read_ppm_bytes(path).astype(int)
