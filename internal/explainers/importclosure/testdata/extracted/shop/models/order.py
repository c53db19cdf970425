def load_order():
    return 1
