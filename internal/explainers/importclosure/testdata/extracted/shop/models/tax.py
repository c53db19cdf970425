def load_tax():
    return 1
