package com.acme

package object core {
  val DefaultLimit: Int = 100
  def clamp(n: Int): Int = math.min(n, DefaultLimit)
}
