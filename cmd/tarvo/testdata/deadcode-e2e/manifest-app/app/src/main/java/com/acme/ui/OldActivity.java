package com.acme.ui;

// Dead: no manifest names it any more.
public class OldActivity extends Screen {
}
