def load_coupon():
    return 1
