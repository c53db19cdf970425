package com.acme.util;

public class Clock {
  public void tick(long id) {}
}
