export { ProfileMark, PROFILE_MARK_SIZES, type ProfileMarkProps, type ProfileMarkSize, type ProfileMarkAppearance } from "./ProfileMark";
export {
  PROFILE_ICON_KEYS,
  PROFILE_ICON_LABELS,
  BUILT_IN_PROFILE_ICONS,
  isProfileIconKey,
  profileInitial,
  profileMarkContent,
  type ProfileIconKey,
} from "./profile-icons";
