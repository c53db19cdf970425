package io.acme.blog.core;

import java.util.Optional;
import org.springframework.stereotype.Repository;

@Repository
public interface UserRepository {
  Optional<String> findByName(String name);

  String save(String name);
}
