package acme;

import com.fasterxml.jackson.annotation.JsonSetter;
import org.springframework.ai.tool.annotation.Tool;

// A tool the model calls and a setter Jackson binds. Really dead:
// staleForecastText.
public class WeatherTools {
  private String city;

  @Tool(description = "The forecast")
  public String forecast(String city) {
    return "sunny";
  }

  @JsonSetter("city")
  public void assignCity(String value) {
    this.city = value;
  }

  @Deprecated
  @SuppressWarnings("unused")
  public String staleForecastText() {
    return city;
  }
}
