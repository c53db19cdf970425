def load_refund():
    return 1
