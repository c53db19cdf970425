package acme;

import java.util.Objects;
import org.springframework.security.core.userdetails.UserDetails;

// Implements an interface from outside the repository. Really dead:
// legacyDisplayName.
public class Account implements UserDetails, Comparable<Account> {
  private final String name;

  public Account(String name) {
    this.name = name;
  }

  @Override
  public String getUsername() {
    return name;
  }

  @Override
  public boolean isEnabled() {
    return true;
  }

  @Override
  public boolean equals(Object o) {
    return o instanceof Account && Objects.equals(((Account) o).name, name);
  }

  public int hashCode() {
    return name.hashCode();
  }

  public int compareTo(Account other) {
    return name.compareTo(other.name);
  }

  public String legacyDisplayName() {
    return "~" + name;
  }
}
