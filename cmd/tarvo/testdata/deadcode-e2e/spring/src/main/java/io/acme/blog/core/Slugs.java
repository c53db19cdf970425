package io.acme.blog.core;

// Nothing calls this class: it is really dead.
public class Slugs {
  static String neverCalled(String title) {
    return title.toLowerCase();
  }
}
