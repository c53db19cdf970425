import { sum, Stats } from "../src/math";

describe("sum", () => {
  it("adds positive values", () => {
    expect(sum([1, 2, -3])).toBe(3);
    const s = new Stats();
    s.add(2);
  });
});
