def load_price():
    return 1
