def load_item():
    return 1
