package com.acme.ui;

public class SettingsActivity extends Screen {
}
