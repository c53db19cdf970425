package com.acme.ui;

public class Screen {
}
