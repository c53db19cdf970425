package com.example.lib.types

typealias Key = String
