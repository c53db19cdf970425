package com.example.lib.leaf

import com.example.lib.base.Middle

class Leaf : Middle()
