package io.acme.blog.api;

import io.acme.blog.core.UserRepository;
import java.util.Optional;
import javax.validation.Valid;
import org.springframework.http.ResponseEntity;
import org.springframework.web.bind.annotation.PostMapping;
import org.springframework.web.bind.annotation.PutMapping;
import org.springframework.web.bind.annotation.RequestBody;
import org.springframework.web.bind.annotation.RestController;

@RestController
public class UsersApi {
  private final UserRepository users;

  public UsersApi(UserRepository users) {
    this.users = users;
  }

  @PostMapping("/users/login")
  public ResponseEntity create(@Valid @RequestBody LoginParam p) {
    return ResponseEntity.ok(p.getEmail());
  }

  @PutMapping("/users/{name}")
  public ResponseEntity update(String name) {
    Optional<String> found = users.findByName(name);
    return found.map(n -> ResponseEntity.ok(users.save(n))).orElse(ResponseEntity.notFound().build());
  }
}

class LoginParam {
  @DuplicatedUsernameConstraint
  private String email;

  String getEmail() {
    return email;
  }
}
