def load_ship():
    return 1
