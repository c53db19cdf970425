package io.acme.blog.api;

import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;

@Retention(RetentionPolicy.RUNTIME)
public @interface DuplicatedUsernameConstraint {
  String message() default "duplicated username";
}
